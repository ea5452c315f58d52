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

}  // namespace

std::string terminal_attribute_sgr(std::uint8_t attr) {
  std::string out;
  append_sgr(out, attr);
  return out;
}

void terminal_render(TerminalScreen& screen, const VideoPage& next, std::string& out) {
  int rows = std::clamp(screen.rows, 0, kScreenRows);
  int cols = std::clamp(screen.columns, 0, kScreenColumns);
  bool full = !screen.known;
  std::size_t start = out.size();

  if (full) out += "\033[0m\033[2J";  // the area beyond the page stays blank
  int attr = -1;                      // unknown until we set one
  int at_row = -1;
  int at_col = -1;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const Cell& cell = next.cells[row][col];
      if (!full && same(cell, screen.shown.cells[row][col])) continue;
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
}

}  // namespace machine
