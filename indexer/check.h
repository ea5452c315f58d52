// ringindex --check LISTING: every listed board's telnet address tried at
// once, within bounds, and what each did kept in the results file beside
// the listing (listing/check_results.h). One poll loop over every
// connection in flight; names are looked up in the resolver's child, one at
// a time; numeric addresses need none.
#pragma once

#include <cstdint>
#include <string>

namespace indexer {

// The check could not run (the listing unreadable, the results not written,
// the check stopped), or another check of the same listing runs.
inline constexpr int error_check = 1;
inline constexpr int error_check_busy = 75;

struct CheckOptions {
  std::string listing;
  int parallel = 64;
  int timeout_ms = 10000;  // each board's own
  bool allow_local = false;
  bool progress = false;  // a line of progress, on a terminal
};

struct CheckTotals {
  std::int64_t checked = 0;
  std::int64_t answered = 0;
  std::int64_t failed = 0;
};

// True when the command line asks for a check.
bool check_asked(int argc, char** argv);
// The whole command: its command line, the check, the summary; the exit code.
int check_command(int argc, char** argv);
// The check itself; 0, or an exit code after its one-line report on
// standard error.
int check_run(const CheckOptions& options, CheckTotals& totals);

}  // namespace indexer
