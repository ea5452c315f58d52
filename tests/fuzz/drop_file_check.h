// What the two drop-file targets check: a file reads the same with CR LF or
// LF line ends, and a damaged one names a line of the file and never quotes it.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/host/drop_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline std::string lf_only(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

inline std::string line_of(std::string_view text, int n) {
  std::size_t at = 0;
  for (int i = 1; i < n && at != std::string_view::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos || at >= text.size()) return {};
  std::string line(text.substr(at, text.find('\n', at) - at));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

inline void check_drop_file(kit::DropKind kind, std::string_view text) {
  kit::DropCaller caller;
  kit::DropError error;
  const bool read = kit::parse_drop_file(kind, text, caller, error);
  kit::DropCaller caller_lf;
  kit::DropError error_lf;
  const std::string lf = lf_only(text);
  FUZZ_CHECK(kit::parse_drop_file(kind, lf, caller_lf, error_lf) == read, "CR LF and LF read differently");
  if (read) {
    FUZZ_CHECK(caller.name == caller_lf.name && caller.baud == caller_lf.baud &&
                   caller.minutes_left == caller_lf.minutes_left && caller.handle == caller_lf.handle,
               "CR LF and LF give other callers");
    FUZZ_CHECK(!caller.name.empty(), "a caller without a name");
    return;
  }
  FUZZ_CHECK(error.line == error_lf.line && error.what == error_lf.what, "CR LF and LF give other faults");
  FUZZ_CHECK(error.line >= 1 && !error.what.empty(), "a fault without its line");
  // No line's text in the report: a slipped file could show its password
  // there. Only a line with a character no report holds can be told apart
  // from the report's own words.
  const std::string quoted = line_of(lf, error.line);
  const bool marked = quoted.find_first_not_of(
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ():,/-") !=
                      std::string::npos;
  FUZZ_CHECK(!marked || quoted.size() < 6 || error.what.find(quoted) == std::string::npos,
             "the fault quotes its line");
}

}  // namespace fuzz
