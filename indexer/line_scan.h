// One look at the bytes of a bulletin line, a block of 16 at a time: where it
// ends, and whether the part of it that is kept holds the separator "-----"
// or a '*' (the first character of the international marker). Most lines are
// looked at for nothing else, so this one pass replaces a search for the line
// end and two more over the line.
#pragma once

#include <cstddef>

namespace indexer {

// Bytes read from a line's start, whatever its length: room for 80 kept
// characters, a CR and the LF. The caller's buffer must have them readable;
// past the bytes it holds they may be anything.
inline constexpr std::size_t line_scan_window = 96;
// Characters of a line that count, the rest being cut.
inline constexpr std::size_t line_scan_kept = 80;

struct LineScan {
  std::size_t end = 0;     // offset of the first LF, line_scan_window when none
  bool separator = false;  // five dashes in a row before the LF, within the kept part
  bool star = false;       // a '*' before the LF, within the kept part
};

LineScan scan_line(const char* start);
// The same, a byte at a time: the reference the block-wise form is tested
// against, and the form used where there is no 16-byte compare.
LineScan scan_line_bytewise(const char* start);

}  // namespace indexer
