#include "machine/pc/video.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/core/clock.h"
#include "machine/core/wait.h"
#include "machine/term/console.h"
#include "tests/support/test_machine.h"

namespace {

using machine::video_page;

class Video : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_all(); }

  // Every row filled with its own letter, attribute 0x1E.
  static void fill() {
    for (int row = 0; row < machine::kScreenRows; ++row)
      for (int col = 0; col < machine::kScreenColumns; ++col)
        video_page().cells[row][col] = machine::Cell{static_cast<std::uint8_t>('A' + row), 0x1E};
  }
  static std::uint8_t ch(int row, int col) { return video_page().cells[row][col].ch; }
  static std::uint8_t attr(int row, int col) { return video_page().cells[row][col].attr; }
};

TEST_F(Video, CursorIsKeptOnThePage) {
  struct Case {
    int row, col, want_row, want_col;
  };
  for (Case c : {Case{3, 7, 3, 7}, Case{-1, -5, 0, 0}, Case{25, 80, 24, 79}, Case{1000, 2, 24, 2}}) {
    machine::video_set_cursor(c.row, c.col);
    EXPECT_EQ(machine::video_cursor_row(), c.want_row) << c.row;
    EXPECT_EQ(machine::video_cursor_col(), c.want_col) << c.col;
  }
}

TEST_F(Video, WriteCharLeavesTheCursor) {
  machine::video_set_cursor(4, 79);
  machine::video_write_char(24, 0x4F);
  EXPECT_EQ(ch(4, 79), 24);
  EXPECT_EQ(attr(4, 79), 0x4F);
  EXPECT_EQ(machine::video_cursor_row(), 4);
  EXPECT_EQ(machine::video_cursor_col(), 79);
}

TEST_F(Video, ScrollMovesOnlyTheRectangle) {
  fill();
  machine::video_scroll_up(1, 0x70, 2, 10, 22, 79);
  EXPECT_EQ(ch(2, 10), 'D');      // row 3 came up
  EXPECT_EQ(ch(21, 79), 'W');     // row 22 came up
  EXPECT_EQ(ch(22, 10), ' ');     // new bottom line blank
  EXPECT_EQ(attr(22, 10), 0x70);  // in the attribute given, not the old one
  EXPECT_EQ(ch(2, 9), 'C');       // left of the rectangle untouched
  EXPECT_EQ(ch(1, 10), 'B');      // above it
  EXPECT_EQ(ch(23, 10), 'X');     // below it
  EXPECT_EQ(attr(23, 10), 0x1E);
}

TEST_F(Video, ScrollByZeroOrMoreThanTheHeightBlanks) {
  for (int lines : {0, 3, 99}) {
    fill();
    machine::video_scroll_up(lines, 0x17, 0, 0, 2, 79);
    EXPECT_EQ(ch(0, 0), ' ') << lines;
    EXPECT_EQ(ch(2, 79), ' ') << lines;
    EXPECT_EQ(attr(1, 40), 0x17) << lines;
    EXPECT_EQ(ch(3, 0), 'D') << lines;
  }
  // One row, part of it: what clearing to the end of a line uses.
  fill();
  machine::video_scroll_up(0, 0x07, 5, 40, 5, 79);
  EXPECT_EQ(machine::video_row_text(5), std::string(40, 'F') + std::string(40, ' '));
}

TEST_F(Video, PageTextShowsThePcCharacterSet) {
  const std::string glyphs = "\x18\x19\xC9\xCD\xBB\x01\x7F\xE1";
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    machine::video_set_cursor(1, static_cast<int>(i));
    machine::video_write_char(static_cast<std::uint8_t>(glyphs[i]), 7);
  }
  machine::video_set_cursor(24, 78);
  machine::video_write_char(0, 7);  // a NUL cell is a blank
  machine::video_write_char('z', 7);
  std::string text = machine::video_page_text();
  EXPECT_EQ(text, "\n↑↓╔═╗☺⌂ß\n" + std::string(22, '\n') + std::string(78, ' ') + "z\n");
  // Row text is the bytes themselves.
  EXPECT_EQ(machine::video_row_text(1).substr(0, glyphs.size()), glyphs);
}

// A console that records what it was asked to draw.
class RecordingConsole : public machine::Console {
 public:
  explicit RecordingConsole(int* presents) : presents_(presents) {}
  bool interactive() const override { return false; }
  int input_fd() const override { return -1; }
  void read_input() override {}
  void present(const machine::VideoPage& page) override {
    ++*presents_;
    EXPECT_EQ(&page, &machine::video_page());
  }
  void bell() override {}
  void suspend() override {}
  void resume() override {}
  void restore() override {}

 private:
  int* presents_;
};

TEST_F(Video, PresentHandsThePageToTheConsole) {
  int presents = 0;
  machine::console_install(std::make_unique<RecordingConsole>(&presents));
  machine::video_present();
  EXPECT_EQ(presents, 1);
  machine::console_install(machine::make_headless_console());
}

struct SeenFrames {
  int count = 0;
  std::string last;
};

void remember_frame(const machine::VideoPage& page, void* context) {
  auto* seen = static_cast<SeenFrames*>(context);
  ++seen->count;
  seen->last = std::string(1, static_cast<char>(page.cells[0][0].ch));
}

TEST_F(Video, FramesReachTheListenersAndTheLastAlwaysGoesOutBeforeAWait) {
  int presents = 0;
  machine::console_install(std::make_unique<RecordingConsole>(&presents));
  SeenFrames seen;
  machine::console_add_frame_listener(remember_frame, &seen);
  machine::console_add_frame_listener(remember_frame, &seen);  // once is enough
  machine::video_write_char('a', 7);
  machine::video_present();
  EXPECT_EQ(presents, 1);
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.last, "a");
  machine::console_present();
  EXPECT_EQ(seen.count, 1) << "nothing changed: no frame";

  // On the real clock changes in quick succession may share a frame, but the
  // page as it stands is on the terminal once the program waits.
  machine::clock_use_real();
  for (char c : std::string("bcdefg")) {
    machine::video_write_char(static_cast<std::uint8_t>(c), 7);
    machine::video_present();
  }
  machine::machine_yield(0);
  EXPECT_EQ(seen.last, "g");
  EXPECT_EQ(presents, seen.count);

  machine::console_remove_frame_listener(remember_frame, &seen);
  machine::video_write_char('h', 7);
  machine::video_present();
  machine::machine_yield(0);
  EXPECT_EQ(seen.last, "g");
  machine::clock_reset();
  machine::console_install(machine::make_headless_console());
}

}  // namespace
