/*
 * Writes bytes through the screen driver and checks the outcome on the machine's video page:
 * glyphs, attributes, cursor, bell count and keys. The main rule under test is the window: rows
 * from 1 to window_bottom scroll, and the rows below it hold still for status lines. The driver
 * counts rows and columns from 1 and the video page from 0, so the helpers convert between them.
 * Tests number the rows first, which lets the text of row 1 tell whether anything scrolled.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "machine/term/console.h"
#include "tests/support/test_machine.h"

namespace {

using platform::screen_column;
using platform::screen_row;

// Rows are 1-based here, as the driver counts them.
std::string row_text(int row) { return machine::video_row_text(row - 1); }
// Takes the column first, as screen_goto does, while the page is indexed by row first.
std::uint8_t attr_at(int column, int row) { return machine::video_page().cells[row - 1][column - 1].attr; }
std::string blanks(std::size_t n) { return std::string(n, ' '); }

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    platform::screen_start();
  }

  // Numbered rows 1..25 ("r1", "r2", ...), cursor left at column 1, row 1.
  void fill_rows() {
    // Every row is reached with screen_goto, not a line feed, so filling row 25 cannot scroll the
    // page.
    for (int row = 1; row <= 25; ++row) {
      platform::screen_goto(1, row);
      platform::local_write("r" + std::to_string(row));
    }
    platform::screen_goto(1, 1);
  }
};

TEST_F(Screen, EightyGlyphsWrapToTheNextRow) {
  platform::screen_goto(1, 5);
  platform::local_write(std::string(80, 'a'));
  // The cursor wraps as soon as column 80 is written; it does not wait for the next glyph.
  EXPECT_EQ(screen_column(), 1);
  EXPECT_EQ(screen_row(), 6);
  EXPECT_EQ(row_text(5), std::string(80, 'a'));
  platform::local_write("b");
  EXPECT_EQ(row_text(6).substr(0, 2), "b ");
}

TEST_F(Screen, EightyGlyphsOnTheWindowBottomScrollTheWindow) {
  fill_rows();
  platform::screen_window_bottom(23);
  platform::screen_goto(1, 23);
  platform::local_write(std::string(80, 'w'));
  EXPECT_EQ(screen_column(), 1);
  EXPECT_EQ(screen_row(), 23);
  // Wrapping on the window's last row scrolls at once, so the row just written has already moved
  // up to 22.
  EXPECT_EQ(row_text(22), std::string(80, 'w'));
  EXPECT_EQ(row_text(23), blanks(80));
  // The blank after the number matters: "r2" alone would also match r20 to r25.
  EXPECT_EQ(row_text(1).substr(0, 3), "r2 ");
  EXPECT_EQ(row_text(24).substr(0, 4), "r24 ");
  EXPECT_EQ(row_text(25).substr(0, 4), "r25 ");
}

TEST_F(Screen, LineFeedOnTheWindowBottomKeepsTheStatusRows) {
  fill_rows();
  platform::screen_goto(1, 24);
  platform::screen_attr_reverse();
  platform::local_write("status");
  platform::screen_attr_normal();
  platform::screen_window_bottom(23);
  platform::screen_goto(5, 23);
  platform::local_write("\n");
  EXPECT_EQ(screen_row(), 23);
  // A line feed changes only the row; going back to column 1 takes a carriage return.
  EXPECT_EQ(screen_column(), 5);
  EXPECT_EQ(row_text(1).substr(0, 3), "r2 ");
  EXPECT_EQ(row_text(22).substr(0, 4), "r23 ");
  EXPECT_EQ(row_text(23), blanks(80));
  EXPECT_EQ(row_text(24).substr(0, 7), "status ");
  // 112 is 0x70, the reverse attribute, so the status row keeps its colours as well as its text.
  EXPECT_EQ(attr_at(1, 24), 112);
  EXPECT_EQ(row_text(25).substr(0, 4), "r25 ");
}

TEST_F(Screen, BelowTheWindowLineFeedMovesButWrapScrolls) {
  fill_rows();
  platform::screen_window_bottom(23);
  platform::screen_goto(1, 24);
  platform::local_write("\n");
  EXPECT_EQ(screen_row(), 25);
  EXPECT_EQ(row_text(1).substr(0, 3), "r1 ");  // nothing scrolled
  platform::local_write("\n");                 // the last row: nowhere to go
  EXPECT_EQ(screen_row(), 25);
  EXPECT_EQ(row_text(1).substr(0, 3), "r1 ");

  // A wrap below the window acts differently from a line feed there: it scrolls the window above
  // and leaves the cursor on its own row, in column 1. The z stays put because row 24 is outside
  // the window.
  platform::screen_goto(80, 24);
  platform::local_write("z");
  EXPECT_EQ(screen_row(), 24);
  EXPECT_EQ(screen_column(), 1);
  EXPECT_EQ(row_text(1).substr(0, 3), "r2 ");  // the window scrolled
  EXPECT_EQ(row_text(24)[79], 'z');
}

TEST_F(Screen, CursorControlBytes) {
  struct Case {
    int column;
    std::string bytes;
    int to_column;
  };
  // Tab stops are the multiples of 8, so column 7 goes to 8 and column 8 to 16. The last stop is
  // 80: a tab there stays, and backspace likewise stops at column 1.
  const Case cases[] = {
      {1, "\b", 1},   {2, "\b", 1},    {40, "\b\b", 38}, {1, "\t", 8},   {7, "\t", 8},
      {8, "\t", 16},  {15, "\t", 16},  {16, "\t", 24},   {72, "\t", 80}, {73, "\t", 80},
      {80, "\t", 80}, {1, "\t\t", 16}, {50, "\r", 1},
  };
  for (const Case& c : cases) {
    // A cleared page for each case lets the blank-row check prove that these bytes draw nothing.
    test::reset_all();
    platform::screen_goto(c.column, 3);
    platform::local_write(c.bytes);
    EXPECT_EQ(screen_column(), c.to_column) << "from " << c.column;
    EXPECT_EQ(screen_row(), 3) << "from " << c.column;
    EXPECT_EQ(row_text(3), blanks(80)) << "from " << c.column;
  }
}

TEST_F(Screen, TabNearTheRightEdgeKeepsGlyphsOnThePage) {
  platform::screen_goto(75, 2);
  // The tab goes from 75 to 80, so A fills the last column and wraps, and B starts row 3.
  platform::local_write("\tAB");
  EXPECT_EQ(row_text(2)[79], 'A');
  EXPECT_EQ(row_text(3).substr(0, 2), "B ");
  EXPECT_EQ(screen_row(), 3);
  EXPECT_EQ(screen_column(), 2);
}

TEST_F(Screen, BellSoundsWithoutGlyphOrMove) {
  platform::screen_goto(10, 4);
  // The count is compared with its value before the write, so earlier bells do not matter.
  int bells = machine::console_bell_count();
  platform::local_write("a\ab");
  EXPECT_EQ(machine::console_bell_count(), bells + 1);
  EXPECT_EQ(row_text(4).substr(9, 3), "ab ");
  EXPECT_EQ(screen_column(), 12);
}

TEST_F(Screen, OtherControlBytesAreGlyphs) {
  // Built from single characters because a plain string literal would end at the zero byte.
  const std::string bytes{'\x18', '\x19', '\0', '\x1b', '\x01', '\x0c', '\x1a', '\x7f', '\xfe'};
  platform::screen_goto(1, 1);
  platform::local_write(bytes);
  EXPECT_EQ(row_text(1).substr(0, bytes.size()), bytes);
  EXPECT_EQ(screen_column(), static_cast<int>(bytes.size()) + 1);
}

TEST_F(Screen, GlyphsTakeTheCurrentAttribute) {
  platform::screen_attr_blink();
  platform::local_write("b");
  platform::screen_attr_reverse();
  platform::local_write("r");
  platform::screen_attr_normal();
  platform::local_write("n");
  // Blink is reverse with the top bit set: 112 + 128 = 240. Normal is 15, bright white on black.
  EXPECT_EQ(attr_at(1, 1), 240);
  EXPECT_EQ(attr_at(2, 1), 112);
  EXPECT_EQ(attr_at(3, 1), 15);
}

TEST_F(Screen, ClearingAndScrollingLeaveBlanksInTheCurrentAttribute) {
  // The rows are filled in the normal attribute, so cells that later show 240 or 112 must have
  // been blanked by the call under test.
  platform::screen_attr_normal();
  fill_rows();

  platform::screen_goto(2, 7);
  platform::screen_attr_blink();
  platform::screen_clear_to_end();
  // Clearing starts at the cursor's own column: the r in column 1 survives and the 7 in column 2
  // goes.
  EXPECT_EQ(row_text(7), "r" + blanks(79));
  EXPECT_EQ(attr_at(1, 7), 15);
  EXPECT_EQ(attr_at(2, 7), 240);
  EXPECT_EQ(attr_at(80, 7), 240);
  EXPECT_EQ(screen_column(), 2);
  EXPECT_EQ(screen_row(), 7);

  platform::screen_attr_reverse();
  platform::screen_window_bottom(20);
  platform::screen_scroll();
  EXPECT_EQ(row_text(1).substr(0, 3), "r2 ");
  EXPECT_EQ(row_text(20), blanks(80));
  EXPECT_EQ(attr_at(1, 20), 112);
  EXPECT_EQ(row_text(21).substr(0, 4), "r21 ");
  EXPECT_EQ(attr_at(1, 21), 15);

  platform::screen_attr_blink();
  // The window still ends at row 20 here, yet all 25 rows are cleared.
  platform::screen_clear();
  EXPECT_EQ(screen_column(), 1);
  EXPECT_EQ(screen_row(), 1);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(row_text(row), blanks(80)) << row;
    EXPECT_EQ(attr_at(40, row), 240) << row;
  }
}

TEST_F(Screen, WindowBottomStaysOnThePage) {
  // Values outside 1 to 25 are brought to the nearer end instead of being refused.
  platform::screen_window_bottom(0);
  EXPECT_EQ(platform::screen.window_bottom, 1);
  platform::screen_window_bottom(40);
  EXPECT_EQ(platform::screen.window_bottom, 25);
  platform::screen_window_bottom(23);
  platform::screen_full_window();
  EXPECT_EQ(platform::screen.window_bottom, 25);
}

TEST_F(Screen, LongWritesPassThroughTheBufferWhole) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  platform::local_write(text);
  // 300 glyphs fill three rows of 80 and 60 columns of the fourth, so the next x lands in column
  // 61.
  EXPECT_EQ(row_text(1) + row_text(2) + row_text(3) + row_text(4).substr(0, 60), text);
  platform::local_write_line("x");
  platform::local_write_char('y');
  EXPECT_EQ(row_text(4).substr(60, 2), "x ");
  EXPECT_EQ(row_text(5).substr(0, 2), "y ");
}

TEST_F(Screen, ExtendedKeyReadsAsZeroThenScanCode) {
  EXPECT_FALSE(platform::local_key_pressed());
  machine::keyboard_push_extended(59);  // F1
  machine::keyboard_push_text("a");
  EXPECT_TRUE(platform::local_key_pressed());
  EXPECT_EQ(platform::local_read_key(), 0);
  // The scan code is held in the driver, not in the keyboard queue, so it comes out before the "a"
  // already waiting there.
  EXPECT_EQ(platform::screen.pending_scan_code, 59);
  EXPECT_TRUE(platform::local_key_pressed());
  EXPECT_EQ(platform::local_read_key(), 59);
  EXPECT_EQ(platform::local_read_key(), 'a');
  EXPECT_FALSE(platform::local_key_pressed());

  // The second half stays pending even with nothing more typed.
  machine::keyboard_push_extended(68);  // F10
  EXPECT_EQ(platform::local_read_key(), 0);
  EXPECT_TRUE(platform::local_key_pressed());
  EXPECT_EQ(platform::local_read_key(), 68);
  EXPECT_FALSE(platform::local_key_pressed());
}

TEST_F(Screen, DosOutputGoesThroughTheConsoleWhenFlushed) {
  fill_rows();
  platform::screen_window_bottom(23);
  platform::screen_goto(1, 23);
  platform::dos_output_write("echo");
  EXPECT_EQ(row_text(23).substr(0, 4), "r23 ");  // still buffered
  platform::dos_output_flush();
  EXPECT_EQ(row_text(23).substr(0, 5), "echo ");

  // A full buffer goes out by itself; scrolling stays inside the window.
  platform::dos_output_write(std::string(128, 'e') + "\r\n");
  EXPECT_EQ(row_text(24).substr(0, 4), "r24 ");
  EXPECT_EQ(row_text(25).substr(0, 4), "r25 ");
  // The e's start behind "echo" in column 5, so they split into 76 and 52 over two rows. Searching
  // for 40 finds a run that fits within one row.
  EXPECT_NE(machine::video_page_text().find(std::string(40, 'e')), std::string::npos);
}

}  // namespace
