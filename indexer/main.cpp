// ringindex: builds the listing record file and ac.idx from the BLT file.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/bulletin.h"
#include "indexer/check.h"
#include "indexer/files.h"
#include "indexer/import_run.h"
#include "indexer/prompts.h"
#include "indexer/ringindex.h"
#include "indexer/run_error.h"
#include "indexer/screen.h"

namespace {

// The default names are written out here by hand and must be kept in step with
// default_blt_file_name and default_listing_file_name.
constexpr std::string_view usage_text =
    "Usage: ringindex [BULLETIN [LISTING]]\n"
    "Builds the listing record file LISTING (default ringvale.txt) and ac.idx in the\n"
    "current directory from the board bulletin BULLETIN. Without names it asks for\n"
    "both (defaults blt1 and ringvale.txt). The last edition is replaced only when\n"
    "the new one is complete.\n"
    "  --charset=utf8   read the bulletin as UTF-8 (turned into CP437 for the door)\n"
    "  --charset=cp437  read it as CP437, byte for byte\n"
    "  --charset=auto   UTF-8 when it is valid UTF-8 and holds more than ASCII (default)\n"
    "  --import sbl FILE, --import nodelist [--zone N] FILE\n"
    "                   write a bulletin of the boards of a Synchronet BBS list or a\n"
    "                   FidoNet-style nodelist (one zone of it) on standard output\n"
    "  --export syncterm LISTING\n"
    "                   write a SyncTERM dialing directory of the listing's boards\n"
    "                   with a telnet address on standard output\n"
    "  --check LISTING [--parallel N] [--timeout SECONDS] [--allow-local]\n"
    "                   try every board of the listing with a telnet address, N at\n"
    "                   once (64), each for SECONDS (10), and keep what each did\n"
    "                   in LISTING.chk; --allow-local tries loopback and private\n"
    "                   addresses too\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

// Runs before any file name has been taken, so last_edition_text gets an empty name and answers
// with its general sentence, without looking at the disk.
int refuse_command_line(std::string_view why) {
  const std::string kept = indexer::last_edition_text({});
  // A string_view need not end in a null, so the length is passed along with the pointer.
  std::fprintf(stderr, "ringindex: %.*s; %s\nTry 'ringindex --help'.\n", static_cast<int>(why.size()), why.data(),
               kept.c_str());
  return indexer::error_usage;
}

}  // namespace

int main(int argc, char** argv) {
  // Both questions come before the option loop, which would refuse --import and --check as unknown
  // options; the commands get the whole command line.
  if (indexer::import_asked(argc, argv)) return indexer::import_command(argc, argv);
  if (indexer::check_asked(argc, argv)) return indexer::check_command(argc, argv);
  // The views point into argv, which lasts as long as the program, so nothing is copied here.
  std::vector<std::string_view> names;
  indexer::BulletinCharset charset = indexer::BulletinCharset::automatic;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // A lone "-" has size 1 and so counts as a file name. After "--" an argument such as
    // "-list.txt" does too.
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--help") {
        std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
        return 0;
      } else if (argument == "--version") {
        std::puts("ringindex " RINGVALE_VERSION);
        return 0;
      } else if (argument.starts_with("--charset=")) {
        // 10 is the length of "--charset=". When the option is given twice the last one counts.
        std::string_view value = argument.substr(10);
        // Only these exact spellings match; "Utf-8" ends in the refusal below.
        if (value == "utf8" || value == "UTF8" || value == "utf-8" || value == "UTF-8") {
          charset = indexer::BulletinCharset::utf8;
        } else if (value == "cp437" || value == "CP437") {
          charset = indexer::BulletinCharset::cp437;
        } else if (value == "auto" || value == "AUTO") {
          charset = indexer::BulletinCharset::automatic;
        } else {
          return refuse_command_line(std::string("unknown character set ") + std::string(value));
        }
      } else {
        return refuse_command_line(std::string("unknown option ") + std::string(argument));
      }
      continue;
    }
    // take_file_names reads an empty listing name as the default, so an empty argument let through
    // here would quietly name ringvale.txt.
    if (argument.empty()) return refuse_command_line("an empty file name");
    names.push_back(argument);
  }
  // Counted after the loop, so --help and --version still answer when they follow three names.
  if (names.size() > 2) return refuse_command_line("more than two file names");

  // A closed output pipe must not kill the run half-way through the files.
  std::signal(SIGPIPE, SIG_IGN);
  // Set up before ringindex_run, which opens the files.
  indexer::remove_temporaries_on_signals();
  indexer::screen_start(stdout, stdin, ::isatty(STDOUT_FILENO) == 1);
  // With one name the listing gets "", which take_file_names turns into the default. With none,
  // file_names_given stays false and ringindex_run asks for both.
  if (!names.empty()) indexer::take_file_names(names[0], names.size() > 1 ? names[1] : "");
  indexer::bulletin_charset = charset;
  return indexer::ringindex_run();
}
