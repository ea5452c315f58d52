#include "indexer/line_scan.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace indexer {

namespace {

constexpr std::size_t separator_run = 5;
static_assert(line_scan_window % 16 == 0 && line_scan_window > line_scan_kept + 1);

// The marks of the first `kept` bytes, a byte at a time.
LineMarks marks_bytewise(const char* start, std::size_t kept) {
  LineMarks marks;
  std::size_t run = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    run = start[i] == '-' ? run + 1 : 0;
    if (run >= separator_run) marks.separator = true;
    if (start[i] == '*') marks.star = true;
  }
  return marks;
}

}  // namespace

LineScan scan_line_bytewise(const char* start) {
  LineScan scan;
  scan.end = line_scan_window;
  for (std::size_t i = 0; i < line_scan_window; ++i) {
    if (start[i] == '\n' || start[i] == '\r') {
      scan.end = i;
      break;
    }
  }
  scan.marks = marks_bytewise(start, scan.end < line_scan_kept ? scan.end : line_scan_kept);
  return scan;
}

#if defined(__SSE2__)

namespace {

// One bit per byte of the 16 at `p` that equal `c`.
std::uint64_t matches(const char* p, __m128i c) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, c)));
}

// Bits 0-63 for bytes 0-63 of the window, then bits 64-95 in `high`.
struct ByteBits {
  std::uint64_t low;
  std::uint64_t high;
};

// One bit per byte of the 16 at `p` that equal `a` or `b`.
std::uint64_t matches_either(const char* p, __m128i a, __m128i b) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, a), _mm_cmpeq_epi8(block, b))));
}

ByteBits find_all(const char* p, char c, std::size_t blocks) {
  const __m128i wanted = _mm_set1_epi8(c);
  ByteBits bits{0, 0};
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint64_t m = matches(p + 16 * b, wanted);
    if (b < 4) {
      bits.low |= m << (16 * b);
    } else {
      bits.high |= m << (16 * (b - 4));
    }
  }
  return bits;
}

// Whether five bits in a row are set.
bool has_run_of_five(std::uint64_t bits) {
  std::uint64_t two = bits & (bits >> 1);
  std::uint64_t four = two & (two >> 2);
  return (four & (bits >> 4)) != 0;
}

constexpr std::size_t kept_blocks = (line_scan_kept + 15) / 16;

// Whether the 80 bytes may hold a separator or a star: true when two dashes
// stand at an even offset from the line's start (a run of five holds such a
// pair) or a '*' stands among them. Most lines hold neither, and then this
// is all that is asked of their dashes and stars.
bool may_be_marked(const char* start) {
  const __m128i pair = _mm_set1_epi16(static_cast<short>(0x2d2d));
  const __m128i star = _mm_set1_epi8('*');
  __m128i any = _mm_setzero_si128();
  for (std::size_t b = 0; b < kept_blocks; ++b) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 16 * b));
    any = _mm_or_si128(any, _mm_or_si128(_mm_cmpeq_epi16(block, pair), _mm_cmpeq_epi8(block, star)));
  }
  return _mm_movemask_epi8(any) != 0;
}

}  // namespace

std::size_t line_end(const char* start) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  ByteBits ends{0, 0};
  for (std::size_t b = 0; b < line_scan_window / 16; ++b) {
    std::uint64_t m = matches_either(start + 16 * b, lf, cr);
    if (b < 4) {
      ends.low |= m << (16 * b);
    } else {
      ends.high |= m << (16 * (b - 4));
    }
  }
  return ends.low != 0    ? static_cast<std::size_t>(__builtin_ctzll(ends.low))
         : ends.high != 0 ? 64 + static_cast<std::size_t>(__builtin_ctzll(ends.high))
                          : line_scan_window;
}

LineMarks line_marks(const char* start, std::size_t kept) {
  LineMarks marks;
  if (!may_be_marked(start)) return marks;
  if (kept > line_scan_kept) kept = line_scan_kept;
  std::uint64_t keep_low = kept >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << kept) - 1;
  std::uint64_t keep_high = kept <= 64 ? 0 : (std::uint64_t{1} << (kept - 64)) - 1;

  ByteBits dashes = find_all(start, '-', kept_blocks);
  std::uint64_t low = dashes.low & keep_low;
  std::uint64_t high = dashes.high & keep_high;
  // Any run of five among 80 bits lies whole in bits 0-63 or in bits 32-95.
  marks.separator = has_run_of_five(low) || has_run_of_five((low >> 32) | (high << 32));
  ByteBits stars = find_all(start, '*', kept_blocks);
  marks.star = ((stars.low & keep_low) | (stars.high & keep_high)) != 0;
  return marks;
}

bool may_name_address(const char* start) {
  ByteBits slashes = find_all(start, '/', kept_blocks);
  const std::uint64_t high = slashes.high & 0xFFFF;
  return ((slashes.low & (slashes.low >> 1)) | (slashes.low >> 63 & high) | (high & (high >> 1))) != 0;
}

#else

std::size_t line_end(const char* start) { return scan_line_bytewise(start).end; }

bool may_name_address(const char* start) {
  for (std::size_t i = 0; i + 1 < line_scan_kept; ++i) {
    if (start[i] == '/' && start[i + 1] == '/') return true;
  }
  return false;
}

LineMarks line_marks(const char* start, std::size_t kept) {
  return marks_bytewise(start, kept < line_scan_kept ? kept : line_scan_kept);
}

#endif

}  // namespace indexer
