// The 80x25 text page and the video BIOS calls on it.
#include "machine/video.h"

#include <algorithm>

#include "machine/pc/cp437.h"
#include "machine/term/console.h"

namespace machine {

namespace {

// The one page that all calls here share. Writing, scrolling and moving the cursor change it in
// memory only; video_present alone tells the console about it.
VideoPage page;

int clamp_row(int row) { return std::clamp(row, 0, kScreenRows - 1); }
int clamp_col(int col) { return std::clamp(col, 0, kScreenColumns - 1); }

}  // namespace

// Hands out the live page, so a caller that wants to restore it later must take a copy first, as
// ansi_page does.
VideoPage& video_page() { return page; }

void video_set_cursor(int row, int col) {
  page.cursor_row = clamp_row(row);
  page.cursor_col = clamp_col(col);
}

int video_cursor_row() { return page.cursor_row; }
int video_cursor_col() { return page.cursor_col; }

void video_scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  top = clamp_row(top);
  bottom = clamp_row(bottom);
  left = clamp_col(left);
  right = clamp_col(right);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  // As the BIOS does: a count of 0, or one at least the window's height, blanks it.
  if (lines <= 0 || lines > height) lines = height;
  for (int row = top; row <= bottom; ++row) {
    int from = row + lines;
    for (int col = left; col <= right; ++col)
      page.cells[row][col] = from <= bottom ? page.cells[from][col] : Cell{' ', attr};
  }
}

// Leaves the cursor where it is. The indexes go unchecked, relying on the clamping in
// video_set_cursor.
void video_write_char(std::uint8_t ch, std::uint8_t attr) {
  page.cells[page.cursor_row][page.cursor_col] = Cell{ch, attr};
}

void video_present() { console_page_changed(); }

// Raw CP437 bytes at full width, trailing blanks kept.
std::string video_row_text(int row) {
  std::string text;
  text.reserve(kScreenColumns);
  for (const Cell& cell : page.cells[clamp_row(row)]) text += static_cast<char>(cell.ch);
  return text;
}

std::string video_page_text() {
  std::string text;
  for (const auto& row : page.cells) {
    std::string line;
    for (const Cell& cell : row) line += cp437_glyph(cell.ch);
    // On an all-blank row the search gives npos, which plus 1 wraps to 0, so the whole line goes.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}

void video_reset() { page = VideoPage{}; }

}  // namespace machine
