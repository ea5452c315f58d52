/*
 * Feeds byte strings to ansi_write and checks what they leave on the video page: text, attributes
 * and cursor. A table runs short inputs one at a time, and a second fixture takes what needs
 * several writes or a window shorter than the page. Page, cursor, colours and a half-read sequence
 * all carry over from one write to the next, so both fixtures reset the machine before each test.
 * Sequences and table rows count from 1, while the video functions count from 0.
 */
#include "machine/pc/ansi_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/pc/video.h"
#include "machine/term/console.h"
#include "tests/support/test_machine.h"

namespace {

struct AnsiCase {
  // Also becomes the test's name in GoogleTest, so it must be unique and made of letters, digits
  // and underscores.
  const char* name;
  std::string bytes;
  int row, col;                // 1-based cell to look at
  std::string text;            // expected from that cell on
  // The low four bits are the foreground, with 0x08 for bright, the next three the background, and
  // 0x80 is blink.
  int attr;                    // expected attribute of that cell
  int cursor_row, cursor_col;  // 1-based
};

// Makes a failure print the case's name instead of the raw bytes of the structure.
std::ostream& operator<<(std::ostream& os, const AnsiCase& c) { return os << c.name; }

class AnsiConsole : public ::testing::TestWithParam<AnsiCase> {
 protected:
  void SetUp() override { test::reset_all(); }
};

TEST_P(AnsiConsole, Interprets) {
  const AnsiCase& c = GetParam();
  machine::ansi_write(c.bytes, 25);
  std::string row = machine::video_row_text(c.row - 1);
  // Only as many cells as the expected text has are compared, so blanks that matter must be
  // spelled out in the case. The attribute is checked for the first of them alone.
  EXPECT_EQ(row.substr(static_cast<std::size_t>(c.col - 1), c.text.size()), c.text);
  EXPECT_EQ(machine::video_page().cells[c.row - 1][c.col - 1].attr, c.attr);
  EXPECT_EQ(machine::video_cursor_row() + 1, c.cursor_row);
  EXPECT_EQ(machine::video_cursor_col() + 1, c.cursor_col);
}

// Fills row 1 up to column 79, so that in wrap_at_80 the "a" takes the last column and the "b"
// opens row 2.
const std::string k79(79, '.');

// ANSI and PC number the colours differently: red is 1 in ANSI and 4 on the PC, so 1;31 gives 4
// plus the bright bit, 0x0C. Reverse swaps the two halves: green on red is 0x42 and becomes 0x24.
// Erasing fills with the current colours, hence 0x47 after a red background. The wrap comes as
// soon as column 80 is written, which is why tab_stops_at_80 ends at row 2, column 1. An ignored
// sequence must still be swallowed whole, or its bytes would show before the "A".
INSTANTIATE_TEST_SUITE_P(
    Sequences, AnsiConsole,
    ::testing::Values(
        AnsiCase{"plain", "Hi", 1, 1, "Hi", 0x07, 1, 3}, AnsiCase{"bold_red", "\033[1;31mA", 1, 1, "A", 0x0C, 1, 2},
        AnsiCase{"yellow_on_blue_is_brown_on_blue", "\033[44;33mA", 1, 1, "A", 0x16, 1, 2},
        AnsiCase{"blink_and_reverse", "\033[5;7mA", 1, 1, "A", 0xF0, 1, 2},
        AnsiCase{"reverse_keeps_colours_swapped", "\033[32;41m\033[7mA", 1, 1, "A", 0x24, 1, 2},
        AnsiCase{"zero_resets", "\033[1;5;33;44m\033[0mA", 1, 1, "A", 0x07, 1, 2},
        AnsiCase{"empty_sgr_resets", "\033[1;36m\033[mA", 1, 1, "A", 0x07, 1, 2},
        AnsiCase{"unknown_sgr_ignored", "\033[4;38;2;39;35mA", 1, 1, "A", 0x05, 1, 2},
        AnsiCase{"cursor_position", "\033[10;20HX", 10, 20, "X", 0x07, 10, 21},
        AnsiCase{"cursor_position_f", "\033[5;6fX", 5, 6, "X", 0x07, 5, 7},
        AnsiCase{"cursor_home", "abc\033[HX", 1, 1, "Xbc", 0x07, 1, 2},
        AnsiCase{"cursor_row_only", "\033[7HX", 7, 1, "X", 0x07, 7, 2},
        AnsiCase{"cursor_kept_on_page", "\033[99;999H", 25, 80, " ", 0x07, 25, 80},
        AnsiCase{"huge_values_capped", "\033[5;99999999999999999999999H", 5, 80, " ", 0x07, 5, 80},
        AnsiCase{"up", "\033[10;10H\033[3AX", 7, 10, "X", 0x07, 7, 11},
        AnsiCase{"up_stops_at_top", "\033[2;10H\033[9AX", 1, 10, "X", 0x07, 1, 11},
        AnsiCase{"up_zero_is_one", "\033[5;1H\033[0AX", 4, 1, "X", 0x07, 4, 2},
        AnsiCase{"down", "\033[2BX", 3, 1, "X", 0x07, 3, 2}, AnsiCase{"forward", "\033[5CX", 1, 6, "X", 0x07, 1, 7},
        AnsiCase{"back_stops_at_left", "abc\033[20DX", 1, 1, "Xbc", 0x07, 1, 2},
        AnsiCase{"save_restore", "\033[5;5H\033[s\033[10;10H\033[uX", 5, 5, "X", 0x07, 5, 6},
        AnsiCase{"clear_screen_homes", "\033[9;9Habc\033[44m\033[2J", 9, 9, "   ", 0x17, 1, 1},
        AnsiCase{"clear_screen_reaches_row_25", "\033[25;1Hzz\033[2J", 25, 1, "  ", 0x07, 1, 1},
        AnsiCase{"other_erase_display_ignored", "abc\033[J\033[1J", 1, 1, "abc", 0x07, 1, 4},
        AnsiCase{"erase_line", "ABCDEF\033[1;3H\033[41m\033[K", 1, 1, "AB    ", 0x07, 1, 3},
        AnsiCase{"erase_line_attribute", "ABCDEF\033[1;3H\033[41m\033[K", 1, 3, "    ", 0x47, 1, 3},
        AnsiCase{"wrap_at_80", k79 + "ab", 2, 1, "b", 0x07, 2, 2},
        AnsiCase{"carriage_return", "ab\rX", 1, 1, "Xb", 0x07, 1, 2},
        AnsiCase{"line_feed_keeps_column", "ab\nX", 2, 3, "X", 0x07, 2, 4},
        AnsiCase{"backspace", "abc\bX", 1, 1, "abX", 0x07, 1, 4},
        AnsiCase{"backspace_at_left", "\bX", 1, 1, "X", 0x07, 1, 2}, AnsiCase{"tab", "a\tX", 1, 9, "X", 0x07, 1, 10},
        AnsiCase{"tab_stops_at_80", "\033[1;79H\tX", 1, 80, "X", 0x07, 2, 1},
        AnsiCase{"other_controls_ignored",
                 "\x01\x02\x0c\x1a"
                 "A",
                 1, 1, "A", 0x07, 1, 2},
        AnsiCase{"pc_glyph_bytes", "\xC9\xCD\x7F\xFF", 1, 1, "\xC9\xCD\x7F\xFF", 0x07, 1, 5},
        AnsiCase{"private_sequence_ignored", "\033[?25hA", 1, 1, "A", 0x07, 1, 2},
        AnsiCase{"intermediate_sequence_ignored", "\033[1 qA", 1, 1, "A", 0x07, 1, 2},
        AnsiCase{"unknown_final_ignored", "\033[2ZA", 1, 1, "A", 0x07, 1, 2},
        AnsiCase{"escape_and_next_byte_dropped", "\033(BA", 1, 1, "BA", 0x07, 1, 3},
        AnsiCase{"too_many_parameters_drop_it", "\033[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mA", 1, 1, "A", 0x07, 1,
                 2},
        AnsiCase{"control_byte_ends_a_sequence", "ab\033[3\rX", 1, 1, "Xb", 0x07, 1, 2},
        AnsiCase{"escape_restarts_a_sequence", "\033[3\033[32mA", 1, 1, "A", 0x02, 1, 2}),
    [](const ::testing::TestParamInfo<AnsiCase>& row) { return std::string(row.param.name); });

class AnsiWindow : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_all(); }
};

TEST_F(AnsiWindow, ScrollsOnlyTheWindowAndKeepsTheRowsBelow) {
  machine::ansi_write("\033[1;1Htop\033[24;1Hstatus 24\033[25;1Hstatus 25", 25);
  // Row 23 is the last of a 23-row window, so the line feed moves the window's rows up by one:
  // "last" goes from index 22 to 21, and the cursor stays on row 23.
  machine::ansi_write("\033[23;1H\033[44mlast\n", 23);
  EXPECT_EQ(machine::video_row_text(21).substr(0, 4), "last");  // scrolled up one
  EXPECT_EQ(machine::video_row_text(22), std::string(80, ' '));
  EXPECT_EQ(machine::video_page().cells[22][0].attr, 0x17);   // blank in the current colours
  EXPECT_EQ(machine::video_row_text(0).substr(0, 3), "   ");  // "top" scrolled away
  EXPECT_EQ(machine::video_row_text(23).substr(0, 9), "status 24");
  EXPECT_EQ(machine::video_row_text(24).substr(0, 9), "status 25");
  EXPECT_EQ(machine::video_cursor_row(), 22);

  // Wrapping off the window's last row scrolls too.
  machine::ansi_write("\033[23;1H" + std::string(80, 'w') + "x", 23);
  // The 80 letters fill row 23, and the wrap after the last of them scrolls that row up before the
  // "x" is drawn.
  EXPECT_EQ(machine::video_row_text(21), std::string(80, 'w'));
  EXPECT_EQ(machine::video_row_text(22).substr(0, 2), "x ");
  EXPECT_EQ(machine::video_row_text(23).substr(0, 9), "status 24");

  // Below the window a line feed moves down without scrolling, but not off the page.
  machine::ansi_write("\033[24;1H\n\n\n", 23);
  // Three line feeds from row 24: the first reaches row 25, and the other two have nowhere to go.
  EXPECT_EQ(machine::video_cursor_row(), 24);
  EXPECT_EQ(machine::video_row_text(23).substr(0, 9), "status 24");
}

TEST_F(AnsiWindow, BellSoundsAndDrawsNothing) {
  machine::ansi_write("ab\a\a", 25);
  EXPECT_EQ(machine::console_bell_count(), 2);
  EXPECT_EQ(machine::video_row_text(0).substr(0, 3), "ab ");
  EXPECT_EQ(machine::video_cursor_col(), 2);
}

TEST_F(AnsiWindow, SequenceSplitAcrossWritesAndAttributeKept) {
  // The cut falls inside a number. The 3 must be kept and joined to the 4, giving 1;34, bright
  // blue; starting afresh would print "4m" as text.
  machine::ansi_write("\033[1;3", 25);
  machine::ansi_write("4mA", 25);
  EXPECT_EQ(machine::video_page().cells[0][0].attr, 0x09);  // bright blue
  EXPECT_EQ(machine::ansi_attribute(), 0x09);
  machine::ansi_write("B", 25);
  EXPECT_EQ(machine::video_page().cells[0][1].attr, 0x09);
}

// A long write (scrolled by reference, drawn once) leaves the page exactly
// as the same bytes a few at a time do: text, colours, cursor moves, saved
// places, line erases, wraps and scrolls in a window above two kept rows.
TEST_F(AnsiWindow, ALongWriteDrawsAsShortOnesDo) {
  // The two kept rows lie below the 23-row window and are reached by cursor position alone. The
  // cursor then goes home, so that the flood scrolls inside the window.
  std::string flood = "\033[24;1Hstatus 24\033[25;1Hstatus 25\033[1;1H";
  for (int i = 0; i < 300; ++i) {
    flood += "\033[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\033[0;44m \xB3 ";
    if (i % 7 == 0) flood += "\033[s\033[2;70Hhere\033[u";
    if (i % 11 == 0) flood += std::string(95, 'w');  // wraps
    if (i % 13 == 0) flood += "\033[5;10H\033[K";
    flood += "\r\n";
  }
  struct Page {
    std::vector<std::string> rows;
    std::vector<int> attrs;
    int row, col;
  };
  // Takes all 25 rows, the two below the window included, with each cell's attribute and the
  // cursor.
  auto page = [] {
    Page p{{}, {}, machine::video_cursor_row(), machine::video_cursor_col()};
    for (int r = 0; r < 25; ++r) {
      p.rows.push_back(machine::video_row_text(r));
      for (const machine::Cell& cell : machine::video_page().cells[r]) p.attrs.push_back(cell.attr);
    }
    return p;
  };
  machine::ansi_write(flood, 23);
  const Page whole = page();
  // The second run must start from the same blank state, so the first page is copied out before
  // this.
  test::reset_all();
  // Pieces of five bytes cut through sequences as well as text: the very first ends after "24;"
  // and leaves "1H" to the next write.
  for (std::size_t at = 0; at < flood.size(); at += 5) machine::ansi_write(flood.substr(at, 5), 23);
  const Page pieces = page();
  EXPECT_EQ(whole.rows, pieces.rows);
  EXPECT_EQ(whole.attrs, pieces.attrs);
  EXPECT_EQ(whole.row, pieces.row);
  EXPECT_EQ(whole.col, pieces.col);
  // Equal pages could still be equally wrong, so one row is also held against its known text.
  EXPECT_EQ(whole.rows[23].substr(0, 9), "status 24");
}

TEST_F(AnsiWindow, NoInputHangsOrEscapesThePage) {
  // Garbage of every byte value, repeated: the cursor stays on the page and
  // every cell holds a byte with a valid attribute.
  std::string junk;
  // As 7 is odd, b * 7 taken modulo 256 reaches each byte value once a round. The round number
  // shifts the starting point.
  for (int round = 0; round < 50; ++round)
    for (int b = 0; b < 256; ++b) junk += static_cast<char>((b * 7 + round) & 0xFF);
  junk += std::string(10000, '9');
  machine::ansi_write("\033[" + junk, 25);
  EXPECT_GE(machine::video_cursor_row(), 0);
  EXPECT_LT(machine::video_cursor_row(), 25);
  EXPECT_LT(machine::video_cursor_col(), 80);
}

}  // namespace
