// The 80x25 text page and the video BIOS calls on it.
#include "machine/pc/video.h"

#include <algorithm>

#include "machine/pc/cp437.h"

namespace machine {

namespace {

VideoPage page;
// Set by the console; until then nobody is told.
constinit VideoListener listener{};

// A batch of writes (a long stretch of a console's output): the rows are
// taken by reference into a pool, so a scroll moves row numbers, not cells,
// and the page gets the result at the end.
struct Batch {
  bool on = false;
  Cell pool[kScreenRows][kScreenColumns];
  int map[kScreenRows] = {};  // page row -> pool row
};
Batch batch;

Cell* row_cells(int row) { return batch.on ? batch.pool[batch.map[row]] : page.cells[row]; }

int clamp_row(int row) { return std::clamp(row, 0, kScreenRows - 1); }
int clamp_col(int col) { return std::clamp(col, 0, kScreenColumns - 1); }

}  // namespace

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
  if (left == 0 && right == kScreenColumns - 1 && batch.on) {
    int freed[kScreenRows];
    std::copy(batch.map + top, batch.map + top + lines, freed);
    std::copy(batch.map + top + lines, batch.map + bottom + 1, batch.map + top);
    static Cell blank[kScreenColumns];
    if (blank[0].ch != ' ' || blank[0].attr != attr) std::fill(std::begin(blank), std::end(blank), Cell{' ', attr});
    for (int i = 0; i < lines; ++i) {
      batch.map[bottom - lines + 1 + i] = freed[i];
      std::copy(std::begin(blank), std::end(blank), batch.pool[freed[i]]);
    }
    return;
  }
  if (left == 0 && right == kScreenColumns - 1) {
    // Whole rows lie one after another: one move, then the blank rows.
    Cell* first = &page.cells[0][0];
    std::copy(first + (top + lines) * kScreenColumns, first + (bottom + 1) * kScreenColumns,
              first + top * kScreenColumns);
    std::fill(first + (bottom - lines + 1) * kScreenColumns, first + (bottom + 1) * kScreenColumns, Cell{' ', attr});
    return;
  }
  for (int row = top; row <= bottom; ++row) {
    int from = row + lines;
    for (int col = left; col <= right; ++col)
      row_cells(row)[col] = from <= bottom ? row_cells(from)[col] : Cell{' ', attr};
  }
}

void video_write_char(std::uint8_t ch, std::uint8_t attr) {
  row_cells(page.cursor_row)[page.cursor_col] = Cell{ch, attr};
}

Cell* video_row_cells(int row) { return row_cells(clamp_row(row)); }

void video_batch_begin() {
  if (batch.on) return;
  batch.on = true;
  for (int row = 0; row < kScreenRows; ++row) {
    batch.map[row] = row;
    std::copy(page.cells[row], page.cells[row] + kScreenColumns, batch.pool[row]);
  }
}

void video_batch_end() {
  if (!batch.on) return;
  batch.on = false;
  for (int row = 0; row < kScreenRows; ++row)
    std::copy(batch.pool[batch.map[row]], batch.pool[batch.map[row]] + kScreenColumns, page.cells[row]);
}

void video_set_listener(VideoListener to) { listener = to; }

void video_present() {
  if (listener.page_changed != nullptr) listener.page_changed();
}

void video_bell() {
  if (listener.bell != nullptr) listener.bell();
}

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
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}

void video_reset() {
  page = VideoPage{};
  batch.on = false;
}

}  // namespace machine
