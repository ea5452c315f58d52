// The run-time error that ends ringindex: its number is the exit code.
#pragma once

#include <string>
#include <string_view>

namespace indexer {

// Too many boards: a group starts at a position that ac.idx cannot hold.
inline constexpr int error_position_overflow = 215;

struct RunError {
  int code = 0;
  std::string file;
  std::string detail;  // empty, or what the number alone does not say
};

// "ringindex: error 2 (file not found) on file blt1", one line, no line end.
std::string run_error_text(const RunError& error);

}  // namespace indexer
