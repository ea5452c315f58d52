// The local screen driver: text onto the video page inside a scrolling window
// whose bottom can be raised above fixed rows, the local keyboard, and the two
// local streams (local_output through this driver, dos_output through DOS).
#include "platform/screen.h"

#include <string>

#include "machine/pc/ansi_console.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"

namespace platform {

namespace {

constexpr int kColumns = machine::kScreenColumns;
constexpr int kRows = machine::kScreenRows;
constexpr std::size_t kStreamBuffer = 128;

constexpr std::uint8_t kAttrNormal = 15;
constexpr std::uint8_t kAttrReverse = 112;
constexpr std::uint8_t kAttrBlink = 240;

}  // namespace

Screen screen;

namespace {

void set_cursor(int column, int row) { machine::video_set_cursor(row - 1, column - 1); }

// Scrolls the window without bringing the terminal up to date; the write
// operation that caused it does that once at its end.
void scroll_window() {
  machine::video_scroll_up(1, screen.screen_attribute, 0, 0, screen.window_bottom - 1, kColumns - 1);
}

void local_transfer() {
  if (screen.local_buffer.empty()) return;
  std::string bytes;
  bytes.swap(screen.local_buffer);
  screen_write(bytes);
}

void local_flush() {
  local_transfer();
  machine::video_present();
}

void local_put(std::string_view text) {
  for (char c : text) {
    screen.local_buffer += c;
    if (screen.local_buffer.size() >= kStreamBuffer) local_transfer();
  }
}

void dos_transfer() {
  if (screen.dos_buffer.empty()) return;
  std::string bytes;
  bytes.swap(screen.dos_buffer);
  machine::ansi_write(bytes, screen.window_bottom);
}

}  // namespace

// The stream is bound for the whole run: starting just empties both buffers
// (dos_output is "opened" by being empty and ready).
void screen_start() {
  screen.local_buffer.clear();
  screen.dos_buffer.clear();
}

void screen_write(std::string_view bytes) {
  int row = machine::video_cursor_row() + 1;
  int column = machine::video_cursor_col() + 1;
  for (char ch : bytes) {
    auto byte = static_cast<std::uint8_t>(ch);
    switch (byte) {
      case 7:
        // The bell goes through DOS, which sounds it; flushed at once so it
        // sounds with the text around it. No glyph, no cursor move of ours;
        // the cursor is read again in case DOS wrote text it still held.
        dos_output_write(std::string_view(&ch, 1));
        dos_output_flush();
        row = machine::video_cursor_row() + 1;
        column = machine::video_cursor_col() + 1;
        continue;
      case 8:
        if (column > 1) --column;
        break;
      case 9:
        // Tab stops every 8 columns (1-7 go to 8, 8-15 to 16). A tab never
        // carries the column past 80: from 73 on it stops at 80, so later
        // glyphs stay on the page and wrap as usual instead of piling up off
        // its right edge.
        column = (column + 8) & ~7;
        if (column > kColumns) column = kColumns;
        break;
      case 10:
        // The line feed scrolls only on the window's bottom row; below the
        // window (the status rows) it moves down, but never off the page.
        if (row == screen.window_bottom)
          scroll_window();
        else if (row < kRows)
          ++row;
        break;
      case 13: column = 1; break;
      default:
        machine::video_write_char(byte, screen.screen_attribute);
        if (column == kColumns) {
          column = 1;
          // A wrap at or below the window's bottom scrolls the window.
          if (row >= screen.window_bottom)
            scroll_window();
          else
            ++row;
        } else {
          ++column;
        }
        break;
    }
    set_cursor(column, row);
  }
}

void screen_goto(int column, int row) {
  set_cursor(column, row);
  machine::video_present();
}

int screen_column() { return machine::video_cursor_col() + 1; }

int screen_row() { return machine::video_cursor_row() + 1; }

void screen_clear() {
  machine::video_scroll_up(0, screen.screen_attribute, 0, 0, kRows - 1, kColumns - 1);
  screen_goto(1, 1);
}

void screen_clear_to_end() {
  int row = machine::video_cursor_row();
  machine::video_scroll_up(0, screen.screen_attribute, row, machine::video_cursor_col(), row, kColumns - 1);
  machine::video_present();
}

void screen_scroll() {
  scroll_window();
  machine::video_present();
}

void screen_attr_normal() { screen.screen_attribute = kAttrNormal; }
void screen_attr_reverse() { screen.screen_attribute = kAttrReverse; }
void screen_attr_blink() { screen.screen_attribute = kAttrBlink; }

void screen_full_window() { screen.window_bottom = kRows; }

// Kept to a real row: a window of no rows, or one below the page, would make
// scrolling meaningless.
void screen_window_bottom(int row) {
  if (row < 1) row = 1;
  if (row > kRows) row = kRows;
  screen.window_bottom = static_cast<std::uint8_t>(row);
}

bool local_key_pressed() { return screen.pending_scan_code != 0 || machine::keyboard_key_waiting(); }

// An extended key reads as two characters: 0, then its scan code.
std::uint8_t local_read_key() {
  if (screen.pending_scan_code != 0) {
    std::uint8_t scan = screen.pending_scan_code;
    screen.pending_scan_code = 0;
    return scan;
  }
  machine::Key key = machine::keyboard_read_key();
  if (key.ch == 0) screen.pending_scan_code = key.scan;
  return key.ch;
}

void local_write(std::string_view text) {
  local_put(text);
  local_flush();
}

void local_write_char(char c) { local_write(std::string_view(&c, 1)); }

void local_write_line(std::string_view text) {
  local_put(text);
  local_put("\r\n");
  local_flush();
}

void dos_output_write(std::string_view bytes) {
  // The driver reads a stream: where the buffer is cut changes nothing, and
  // a long write needs no buffer.
  if (screen.dos_buffer.empty() && bytes.size() >= kStreamBuffer) {
    machine::ansi_write(bytes, screen.window_bottom);
    return;
  }
  screen.dos_buffer += bytes;
  if (screen.dos_buffer.size() >= kStreamBuffer) dos_transfer();
}

void dos_output_flush() {
  dos_transfer();
  machine::video_present();
}

void screen_reset() { screen = {}; }

}  // namespace platform
