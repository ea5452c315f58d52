// What the two drop-file targets check: a file reads the same with CR LF or
// LF line ends, the caller's numbers stay in the door's ranges, and every
// fault or note names a line of the file and never quotes it.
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

// A fault or a note names a line of the file and never quotes it: a slipped
// file could show its password there. Only a line with a character no
// report holds can be told apart from the report's own words.
inline void check_line_report(std::string_view lf, const kit::DropError& report) {
  FUZZ_CHECK(report.line >= 1 && !report.what.empty(), "a report without its line");
  const std::string quoted = line_of(lf, report.line);
  const bool marked =
      quoted.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ():,/-") !=
      std::string::npos;
  FUZZ_CHECK(!marked || quoted.size() < 6 || report.what.find(quoted) == std::string::npos,
             "a report quotes its line");
}

inline bool same_reports(const kit::DropError& a, const kit::DropError& b) {
  return a.line == b.line && a.what == b.what;
}

inline void check_drop_file(kit::DropKind kind, std::string_view text) {
  kit::DropCaller caller;
  kit::DropError error;
  const bool read = kit::parse_drop_file(kind, text, caller, error);
  kit::DropCaller caller_lf;
  kit::DropError error_lf;
  const std::string lf = lf_only(text);
  FUZZ_CHECK(kit::parse_drop_file(kind, lf, caller_lf, error_lf) == read, "CR LF and LF read differently");
  FUZZ_CHECK(caller.notes.size() == caller_lf.notes.size(), "CR LF and LF note other fields");
  for (std::size_t i = 0; i < caller.notes.size() && i < caller_lf.notes.size(); ++i) {
    FUZZ_CHECK(same_reports(caller.notes[i], caller_lf.notes[i]), "CR LF and LF note other fields");
    check_line_report(lf, caller.notes[i]);
    for (std::size_t j = 0; j < i; ++j)
      FUZZ_CHECK(caller.notes[j].line != caller.notes[i].line, "a line noted twice");
  }
  if (read) {
    FUZZ_CHECK(caller.name == caller_lf.name && caller.baud == caller_lf.baud &&
                   caller.minutes_left == caller_lf.minutes_left && caller.handle == caller_lf.handle &&
                   caller.com_number == caller_lf.com_number && caller.node == caller_lf.node,
               "CR LF and LF give other callers");
    FUZZ_CHECK(!caller.name.empty(), "a caller without a name");
    FUZZ_CHECK(caller.minutes_left >= 0 && caller.minutes_left <= kit::kDropMaxMinutes, "time left out of range");
    FUZZ_CHECK(caller.node >= 0 && caller.node <= 999, "node out of range");
    FUZZ_CHECK(caller.page_length >= 0 && caller.page_length <= 255, "page length out of range");
    return;
  }
  FUZZ_CHECK(same_reports(error, error_lf), "CR LF and LF give other faults");
  check_line_report(lf, error);
}

}  // namespace fuzz
