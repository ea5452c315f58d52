/*
 * Parses the import and export command lines and runs them. import_asked only looks for either
 * option; import_command then reads all the arguments and calls run_import or run_export, whose
 * result is the exit code. An import goes from import_start through one of the list readers to
 * import_write, and import_reset follows on the way out. Standard output carries the data alone,
 * so messages go to standard error.
 */
#include "indexer/import_run.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/export_syncterm.h"
#include "indexer/import_bulletin.h"
#include "indexer/import_nodelist.h"
#include "indexer/import_sbl.h"
#include "indexer/run_error.h"
#include "listing/records.h"

namespace indexer {

namespace {

int refuse(const std::string& why) {
  std::fprintf(stderr, "ringindex: %s\nTry 'ringindex --help'.\n", why.c_str());
  return error_usage;
}

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

int run_export(std::string_view format, std::string_view listing_name) {
  if (format != "syncterm") return refuse("unknown export format " + std::string(format) + " (syncterm)");
  std::string why;
  long boards = 0;
  if (!export_syncterm(listing_name, stdout, why, boards)) {
    say(why);
    return error_import_open;
  }
  say("ringindex: " + std::to_string(boards) + " boards with a telnet address written");
  return 0;
}

int run_import(std::string_view format, const std::string& file, std::int64_t zone) {
  import_messages = stderr;
  int code = 0;
  try {
    // An ImportError from here or from import_write reaches the outer handler and counts as an
    // output failure; the inner handler takes only errors of reading the list.
    import_start();
    try {
      if (format == "sbl") {
        import_sbl(file);
      } else {
        import_nodelist(file, zone);
      }
    } catch (const ImportError& error) {
      // What was read is still written: a whole bulletin of fewer boards.
      say("ringindex: " + error.place + ": " + error.what);
      // The list counts as unopenable only if no board or fault was counted and the error's place
      // is the bare file name. An error at "boards.json:3:5" gives error_import_input.
      code = import_counts.boards == 0 && import_counts.faults == 0 && error.place == file ? error_import_open
                                                                                           : error_import_input;
    }
    if (code == error_import_open) {
      import_reset();
      return code;
    }
    if (!import_write(stdout, file)) {
      say("ringindex: standard output cannot be written");
      import_reset();
      return error_import_output;
    }
  } catch (const ImportError& error) {
    say("ringindex: " + error.place + ": " + error.what);
    import_reset();
    return error_import_output;
  }
  const std::int64_t records = import_counts.boards + (import_counts.international > 0 ? 1 : 0);
  // The bulletin is already written by now, so this only warns and leaves the exit code alone.
  if (records > listing::max_first_record)
    say("ringindex: warning: the bulletin holds " + std::to_string(records) + " records, more than the " +
        std::to_string(listing::max_first_record) + " the listing can index; ringindex will refuse it" +
        (format == "nodelist" ? ": take one zone with --zone N" : ""));
  say(import_summary());
  // Faulty entries make a zero code non-zero; a code set earlier is kept. The counts must be read
  // before import_reset.
  if (code == 0 && import_counts.faults > 0) code = error_import_input;
  import_reset();
  return code;
}

}  // namespace

bool import_asked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") return false;
    if (a == "--import" || a == "--export" || a.starts_with("--import=") || a.starts_with("--export=")) return true;
  }
  return false;
}

int import_command(int argc, char** argv) {
  std::string_view import_format;
  std::string_view export_format;
  std::string_view zone_text;
  std::vector<std::string> names;
  // Takes "--zone=2" from the same argument, or "--zone 2" from the next one, moving the caller's
  // `i` past it. It fails only when there is no next argument; "--zone=" gives an empty value,
  // which later reads as no zone given.
  auto value = [&](int& i, std::string_view option, std::string_view& out) {
    std::string_view a = argv[i];
    if (a.size() > option.size() && a[option.size()] == '=') {
      out = a.substr(option.size() + 1);
      return true;
    }
    if (i + 1 >= argc) return false;
    out = argv[++i];
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    bool ok = true;
    if (a == "--import" || a.starts_with("--import=")) {
      ok = value(i, "--import", import_format);
    } else if (a == "--export" || a.starts_with("--export=")) {
      ok = value(i, "--export", export_format);
    } else if (a == "--zone" || a.starts_with("--zone=")) {
      ok = value(i, "--zone", zone_text);
    } else if (a.size() > 1 && a[0] == '-') {
      return refuse("unknown option " + std::string(a) + " with --import or --export");
    } else {
      // A lone "-" comes here as well, since an option needs a second character; import_nodelist
      // takes it as standard input.
      names.emplace_back(a);
    }
    if (!ok) return refuse(std::string(a) + " needs a value");
  }
  if (!import_format.empty() && !export_format.empty()) return refuse("--import and --export together");
  if (names.size() != 1) return refuse("one file name is needed");
  if (!export_format.empty()) {
    if (!zone_text.empty()) return refuse("--zone is for --import nodelist");
    return run_export(export_format, names[0]);
  }
  if (import_format != "sbl" && import_format != "nodelist")
    return refuse("unknown import format " + std::string(import_format) + " (sbl or nodelist)");
  std::int64_t zone = 0;
  if (!zone_text.empty()) {
    if (import_format != "nodelist") return refuse("--zone is for --import nodelist");
    for (char c : zone_text) {
      // `zone` is tested before it grows, so it cannot pass 655359 however many digits come. A
      // value such as 99999 leaves the loop and is refused below.
      if (c < '0' || c > '9' || zone > 65535)
        return refuse("--zone needs a zone number, not " + std::string(zone_text));
      zone = zone * 10 + (c - '0');
    }
    if (zone < 1 || zone > 65535) return refuse("--zone needs a zone number from 1 to 65535");
  }
  return run_import(import_format, names[0], zone);
}

}  // namespace indexer
