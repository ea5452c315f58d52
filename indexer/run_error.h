// The run-time error that ends ringindex: its number is the exit code.
#pragma once

#include <string>
#include <string_view>

namespace indexer {

// Too many boards: a group starts at a position that ac.idx cannot hold.
inline constexpr int error_position_overflow = 215;
// Not DOS errors. A bulletin without one board entry: its new edition would
// leave every caller with nothing.
inline constexpr int error_no_boards = 1;
// Names that cannot be taken as given (a bad command line, a typed name too
// long to keep).
inline constexpr int error_usage = 64;

struct RunError {
  int code = 0;
  std::string file;    // empty when the error concerns no one file
  std::string detail;  // empty, or what the number alone does not say
};

// "ringindex: error 2 (file not found) on file blt1", one line, no line end;
// without a file, "ringindex: " and the detail.
std::string run_error_text(const RunError& error);
// What became of the last edition, which ends every report: a run replaces it
// only once the new one is complete, so a failure leaves it as it was.
// `listing_name` is the listing file's name, empty while it is not known.
std::string last_edition_text(std::string_view listing_name);

}  // namespace indexer
