// The looks at a line's bytes that find its end and mark separators and
// stars, block by block and byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "indexer/line_scan.h"

namespace {

using indexer::LineScan;
using indexer::line_scan_kept;
using indexer::line_scan_window;

// The window as the reader holds it: the line's bytes, then whatever follows.
std::array<char, line_scan_window> window_of(std::string_view bytes) {
  std::array<char, line_scan_window> window{};
  // The filler is neither a line end nor a dash, star or slash, so a case without a line end of
  // its own reads as running to the end of the window, and no mark comes from the padding.
  window.fill('x');
  // The count is capped by the array, which copy() does not know; it also adds no terminator, so
  // the filler begins right after the case's bytes.
  bytes.copy(window.data(), std::min(bytes.size(), window.size()));
  return window;
}

// What the scan must find, from the plain meaning of each answer.
LineScan expected_scan(const std::array<char, line_scan_window>& window) {
  std::string_view all(window.data(), window.size());
  LineScan scan;
  // CR and LF count alike and the earlier one wins: "ab\rcd\n" ends at 2, not at 5.
  std::size_t lf = all.find_first_of("\r\n");
  scan.end = lf == std::string_view::npos ? line_scan_window : lf;
  // Marks count only before both the line end and the kept limit. With 76 letters and five dashes,
  // four dashes fall within the 80 kept bytes, so no separator is expected.
  std::string_view kept = all.substr(0, std::min(scan.end, line_scan_kept));
  scan.marks.separator = kept.find("-----") != std::string_view::npos;
  scan.marks.star = kept.find('*') != std::string_view::npos;
  return scan;
}

void expect_both_forms(const std::array<char, line_scan_window>& window, const std::string& what) {
  LineScan want = expected_scan(window);
  LineScan bytewise = indexer::scan_line_bytewise(window.data());
  EXPECT_EQ(bytewise.end, want.end) << "bytewise: " << what;
  EXPECT_EQ(bytewise.marks.separator, want.marks.separator) << "bytewise: " << what;
  EXPECT_EQ(bytewise.marks.star, want.marks.star) << "bytewise: " << what;
  std::size_t end = indexer::line_end(window.data());
  EXPECT_EQ(end, want.end) << "block-wise: " << what;
  // Takes the expected end, not the one line_end() just gave, so that a wrong end is reported once
  // and does not upset the marks as well.
  indexer::LineMarks marks = indexer::line_marks(window.data(), std::min(want.end, line_scan_kept));
  EXPECT_EQ(marks.separator, want.marks.separator) << "block-wise: " << what;
  EXPECT_EQ(marks.star, want.marks.star) << "block-wise: " << what;
}

struct ScanCase {
  const char* name;
  std::string bytes;
};

// Must stay above scan_cases: objects in one source file are initialised in order, and the table's
// strings are built from this one.
const std::string d5 = "-----";
// The lengths sit on the edges: 75 + 5 fills the 80 kept bytes exactly, 61 + 5 covers offsets 61
// to 65 and so straddles 64, and 95 letters put the line end at offset 95, the last of 96.
const ScanCase scan_cases[] = {
    {"an entry line with one dash", "(201) 555-0000  Silver Lair BBS\r\n"},
    {"an empty line", "\n-----*"},
    {"four dashes are not a separator", "ab----cd\r\n"},
    {"five at the start", d5 + "\r\n"},
    {"five ending on the last kept character", std::string(75, 'a') + d5 + "\r\n"},
    {"five reaching past the kept part", std::string(76, 'a') + d5 + "\r\n"},
    {"five across the first 64 bytes' end", std::string(61, 'a') + d5 + "\r\n"},
    {"five after the line end belong to the next line", "abc\r\n" + d5},
    {"a dash run broken by the line end", "ab---\n--x"},
    {"a star on the last kept character", std::string(79, 'a') + "*\r\n"},
    {"a star past the kept part", std::string(80, 'a') + "*\r\n"},
    {"a star after the line end", "abc\n*"},
    {"an 80-character line", std::string(80, 'a') + "\r\n"},
    {"the LF on the window's last byte", std::string(95, 'a') + "\n"},
    {"no LF in the window", std::string(96, '-')},
    {"bytes with the high bit set", "\xb3\xff\x80-----\xff\r\n"},
    {"dash pairs only at odd offsets", "a--bc--de--f\r\n"},
    {"five starting at an odd offset", "a-----b\r\n"},
    {"four starting at an even offset", "ab----cd-\r\n"},
    {"a pair and a star just past the kept part", std::string(80, 'a') + "--*\r\n"},
    {"a CR alone breaks the line first", "ab\rcd\n"},
    {"a CR on the window's last byte", std::string(95, 'a') + "\r"},
};

TEST(LineScan, FindsTheEndAndMarksTheKeptPart) {
  for (const ScanCase& c : scan_cases) expect_both_forms(window_of(c.bytes), c.name);
}

// Lines of dashes, stars, line ends and other bytes in every arrangement the
// fixed cases miss.
TEST(LineScan, AgreesWithThePlainMeaningOnRandomWindows) {
  // The fixed seed repeats the same windows on each run with the same standard library, so a
  // reported window number can be found again.
  std::mt19937 random(7);
  const char alphabet[] = {'-', '-', '-', '*', '\n', 'x', '\r'};
  // Both bounds are inclusive, hence the - 1; the array is a list of characters with no terminator
  // to count.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  // One of 41 values is zero, so a drawn LF stays about once in 41 times and otherwise becomes a
  // dash.
  std::uniform_int_distribution<int> rarely(0, 40);
  for (int n = 0; n < 5000; ++n) {
    std::array<char, line_scan_window> window{};
    for (char& c : window) {
      c = alphabet[pick(random)];
      // Line ends mostly far apart, so that long lines are common too.
      if (c == '\n' && rarely(random) != 0) c = '-';
    }
    expect_both_forms(window, "random window " + std::to_string(n));
    // EXPECT failures do not stop a test, so without this one fault could be reported for
    // thousands of windows.
    if (HasFailure()) break;
  }
}

// The look that lets an entry's lines without "//" pass the address search by.
TEST(LineScan, FindsTwoSlashesInARowAnywhereInTheKeptPart) {
  const struct {
    const char* name;
    std::string bytes;
    bool found;
  } cases[] = {
      {"an address", "(201) a telnet://bbs.example.org", true},
      {"no slashes", "(201) 555-0000  Silver Lair BBS", false},
      {"slashes apart", "2400/9600 a/b", false},
      {"a pair at an odd offset", "a//", true},
      {"a pair across the first 64 bytes' end", std::string(63, 'a') + "//", true},
      {"a pair on the last two kept characters", std::string(78, 'a') + "//", true},
      {"the second slash past the kept part", std::string(79, 'a') + "//", false},
  };
  for (const auto& c : cases) {
    // The temporary window lives until the whole statement ends, so the pointer from data() is
    // still valid during the call.
    EXPECT_EQ(indexer::may_name_address(window_of(c.bytes).data()), c.found) << c.name;
  }
}

}  // namespace
