// The results of `ringindex --check`: what each listed board's telnet
// address did when it was last tried, kept beside the listing under the
// listing's name with ".chk" added. They are keyed by the address (host and
// port), not by record, so that they outlive an edition of the listing.
// Text, one item a line, each ending in LF:
//
//   ringindex check 1
//   HOST PORT TRIED ANSWERED LAST_ANSWERED DOWN_SINCE ATTEMPTS SUCCESSES REASON PREVIEW
//   ...
//
// TRIED, LAST_ANSWERED and DOWN_SINCE are seconds since 1970 (UTC), 0 for
// never; DOWN_SINCE is when the failures since the last success began, 0
// while the board answers. ANSWERED is 1 or 0 (the last try). REASON is a
// word for the last try's failure ("-" when it answered). PREVIEW is what
// the board sent on its last success, at most 16 KB, with every byte that is
// not a printable ASCII character other than '%' and '-' written as %XX;
// "-" for none. One line per address, in no set order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace listing {

inline constexpr std::string_view check_results_suffix = ".chk";
inline constexpr std::string_view check_results_heading = "ringindex check 1";
inline constexpr std::size_t preview_limit = 16 * 1024;

enum class CheckFailure : std::uint8_t { none, refused, no_answer, not_found, closed, barred };
// The word in the file ("refused", "no-answer", ...), and the reason as a
// sysop reads it ("refused", "no answer", "name not found", ...).
std::string_view check_failure_word(CheckFailure failure);
std::string_view check_failure_text(CheckFailure failure);

struct CheckResult {
  std::string host;
  int port = 0;
  std::int64_t tried = 0;
  bool answered = false;
  std::int64_t last_answered = 0;
  std::int64_t down_since = 0;
  std::int64_t attempts = 0;
  std::int64_t successes = 0;
  CheckFailure failure = CheckFailure::none;
  std::string preview;
};

// The key of an address in the results: "HOST PORT".
std::string check_key(std::string_view host, int port);

// A result's line, LF included.
std::string check_result_line(const CheckResult& result);
// One line without its LF; the preview is decoded only when `with_preview`.
// False when the line breaks the format.
bool read_check_result_line(std::string_view line, CheckResult& result, bool with_preview);

// The results file as the door and the next check read it: every address
// with its line's place in the file, the previews left there.
struct CheckEntry {
  CheckResult result;  // without its preview
  bool has_preview = false;
  std::int64_t offset = 0;  // of the line
  std::int64_t length = 0;  // without its LF
};
struct CheckResults {
  std::unordered_map<std::string, CheckEntry> entries;  // by check_key
};
// False when there is no file at `path` or it is not one (a line that breaks
// the format makes the whole file none).
bool read_check_results(const std::string& path, CheckResults& results);
// The whole result of `entry`'s line, preview and all, read again from the
// file at `path`.
bool read_check_result_at(const std::string& path, const CheckEntry& entry, CheckResult& result);

}  // namespace listing
