// The sysop screen's renderer.
#include "machine/terminal_render.h"

#include <algorithm>
#include <array>

#include "machine/cp437.h"

namespace machine {

namespace {

// PC colours (blue first) to ANSI colour numbers (red first).
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && count < 11);
  while (count > 0) out += digits[--count];
}

// CUP to a 0-based row and column.
void append_move(std::string& out, int row, int col) {
  out += "\033[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, col + 1);
  out += 'H';
}

// Bright foregrounds use 90-97 rather than bold, so the colour does not
// depend on how the terminal shows bold.
void append_sgr(std::string& out, std::uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  out += "\033[0;";
  append_number(out, (fg & 0x08 ? 90 : 30) + kPcToAnsi[static_cast<std::size_t>(fg & 0x07)]);
  out += ';';
  append_number(out, 40 + kPcToAnsi[static_cast<std::size_t>(bg)]);
  if (attr & 0x80) out += ";5";
  out += 'm';
}

bool same(const Cell& a, const Cell& b) { return a.ch == b.ch && a.attr == b.attr; }

bool same_row(const TerminalScreen& screen, int shown_row, const VideoPage& next, int next_row, int cols) {
  if (screen.stale[shown_row]) return false;
  const Cell* a = screen.shown.cells[shown_row];
  const Cell* b = next.cells[next_row];
  for (int col = 0; col < cols; ++col)
    if (!same(a[col], b[col])) return false;
  return true;
}

// When the page scrolled up since the last frame, the terminal scrolls the
// same rows (a scrolling region and line feeds) instead of every glyph of the
// window being drawn again. Finds the shift that keeps the most rows.
void scroll_like_page(TerminalScreen& screen, const VideoPage& next, int rows, int cols, std::string& out) {
  int changed = 0;
  for (int row = 0; row < rows; ++row)
    if (!same_row(screen, row, next, row, cols)) ++changed;
  if (changed < 2) return;  // a line being typed, a status field: nothing moved
  int best_shift = 0;
  int best_kept = 0;
  for (int shift = 1; shift < rows; ++shift) {
    int kept = 0;
    while (kept + shift < rows && same_row(screen, kept + shift, next, kept, cols)) ++kept;
    if (kept > best_kept) {
      best_kept = kept;
      best_shift = shift;
    }
  }
  if (best_kept == 0) return;
  int bottom = best_kept + best_shift - 1;
  // Not worth it when the rows are mostly right where they stand.
  int in_place = 0;
  for (int row = 0; row <= bottom; ++row)
    if (same_row(screen, row, next, row, cols)) ++in_place;
  if (best_kept <= in_place + 1) return;

  out += "\033[0m\033[1;";
  append_number(out, bottom + 1);
  out += 'r';
  append_move(out, bottom, 0);
  for (int i = 0; i < best_shift; ++i) out += '\n';
  out += "\033[r";  // margins back to the whole screen
  for (int row = 0; row <= bottom; ++row) {
    bool from_below = row + best_shift <= bottom;
    if (from_below) {
      std::copy(std::begin(screen.shown.cells[row + best_shift]), std::end(screen.shown.cells[row + best_shift]),
                std::begin(screen.shown.cells[row]));
      screen.stale[row] = screen.stale[row + best_shift];
    } else {
      screen.stale[row] = true;
    }
  }
}

}  // namespace

void terminal_render(TerminalScreen& screen, const VideoPage& next, std::string& out) {
  int rows = std::clamp(screen.rows, 0, kScreenRows);
  int cols = std::clamp(screen.columns, 0, kScreenColumns);
  bool full = !screen.known;
  std::size_t start = out.size();

  if (full)
    out += "\033[0m\033[2J";  // the area beyond the page stays blank
  else
    scroll_like_page(screen, next, rows, cols, out);
  int attr = -1;                      // unknown until we set one
  int at_row = -1;
  int at_col = -1;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const Cell& cell = next.cells[row][col];
      if (!full && !screen.stale[row] && same(cell, screen.shown.cells[row][col])) continue;
      if (row != at_row || col != at_col) append_move(out, row, col);
      if (cell.attr != attr) {
        append_sgr(out, cell.attr);
        attr = cell.attr;
      }
      out += cp437_glyph(cell.ch);
      at_row = row;
      // With autowrap off the cursor stays in the last column: move next time.
      at_col = col + 1 < screen.columns ? col + 1 : -1;
    }
  }

  bool drew = out.size() != start;
  bool cursor_moved = next.cursor_row != screen.shown.cursor_row || next.cursor_col != screen.shown.cursor_col;
  if (drew || cursor_moved || full) {
    if (attr != -1) out += "\033[0m";
    bool visible = next.cursor_row < rows && next.cursor_col < cols;
    if (visible) {
      append_move(out, next.cursor_row, next.cursor_col);
      out += "\033[?25h";
    } else {
      out += "\033[?25l";  // the cursor is on a part of the page the terminal cannot show
    }
  }
  screen.shown = next;
  screen.known = true;
  std::fill(std::begin(screen.stale), std::end(screen.stale), false);
}

}  // namespace machine
