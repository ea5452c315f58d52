// The looks at the bytes of a bulletin line, a block of 16 at a time: where it
// breaks, and whether the part of it that is kept holds the separator "-----"
// or a '*' (the first character of the international marker). The reader
// asks the first of every line; the scan asks the second only of the lines
// it looks at (an entry's second line is never looked at for them).
#pragma once

#include <cstddef>

namespace indexer {

// Bytes read from a line's start, whatever its length: room for 80 kept
// characters, a CR and the LF. The caller's buffer must have them readable;
// past the bytes it holds they may be anything.
inline constexpr std::size_t line_scan_window = 96;
// Characters of a line that count, the rest being cut.
inline constexpr std::size_t line_scan_kept = 80;

struct LineMarks {
  bool separator = false;  // five dashes in a row within the kept part
  bool star = false;       // a '*' within the kept part
};

struct LineScan {
  std::size_t end = 0;  // offset of the first CR or LF, line_scan_window when none
  LineMarks marks;      // of the part before it, at most 80 characters
};

// The offset of the first CR or LF in the window at `start`, line_scan_window
// when there is none. A line ends at LF or CR LF; a CR first found alone is
// no line end, and the reader takes that line the slow way.
std::size_t line_end(const char* start);
// The marks of the first `kept` bytes at `start` (at most 80). All 80 bytes
// must be readable; past `kept` they may be anything.
LineMarks line_marks(const char* start, std::size_t kept);
// Whether the 80 bytes at `start` hold "//", which a telnet:// address has:
// most board lines do not, and then no more is asked of them. All 80 bytes
// must be readable; past the line's end they may be anything.
bool may_name_address(const char* start);
// Both, a byte at a time: the reference the block-wise forms are tested
// against.
LineScan scan_line_bytewise(const char* start);

}  // namespace indexer
