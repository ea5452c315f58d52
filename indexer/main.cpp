// ringindex: builds the listing record file and ac.idx from the BLT file.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/console.h"
#include "indexer/files.h"
#include "indexer/prompts.h"
#include "indexer/ringindex.h"
#include "indexer/run_error.h"

namespace {

constexpr std::string_view usage_text =
    "Usage: ringindex [BULLETIN [LISTING]]\n"
    "Builds the listing record file LISTING (default ringvale.txt) and ac.idx in the\n"
    "current directory from the board bulletin BULLETIN. Without names it asks for\n"
    "both (defaults blt1 and ringvale.txt). The last edition is replaced only when\n"
    "the new one is complete.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

int refuse_command_line(std::string_view why) {
  std::fprintf(stderr, "ringindex: %.*s\nTry 'ringindex --help'.\n", static_cast<int>(why.size()),
               why.data());
  return indexer::error_usage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> names;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--help") {
        std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
        return 0;
      } else if (argument == "--version") {
        std::puts("ringindex " RINGVALE_VERSION);
        return 0;
      } else {
        return refuse_command_line(std::string("unknown option ") + std::string(argument));
      }
      continue;
    }
    if (argument.empty()) return refuse_command_line("an empty file name");
    names.push_back(argument);
  }
  if (names.size() > 2) return refuse_command_line("more than two file names");

  // A closed console pipe must not kill the run half-way through the files.
  std::signal(SIGPIPE, SIG_IGN);
  indexer::remove_temporaries_on_signals();
  indexer::console_start(stdout, stdin, ::isatty(STDOUT_FILENO) == 1);
  if (!names.empty()) indexer::take_file_names(names[0], names.size() > 1 ? names[1] : "");
  return indexer::ringindex_run();
}
