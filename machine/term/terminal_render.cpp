// The sysop screen's renderer.
#include "machine/term/terminal_render.h"

#include <algorithm>
#include <array>
#include <string>

#include "machine/pc/cp437.h"

namespace machine {

namespace {

// PC colours (blue first) to ANSI colour numbers (red first).
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
// Glyphs rewritten rather than stepped over: a move costs about as much.
constexpr int kMostGapRewritten = 4;
// Fewer blanks than this at a row's end are written, not erased.
constexpr int kLeastErased = 4;
// Fewer blanks than this inside a row are written, not erased with ECH: the
// cursor stays put and needs a move after it.
constexpr int kLeastErasedChars = 10;
constexpr std::uint8_t kPlainAttr = 0x07;

void append_number(std::string& out, int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && count < 11);
  while (count > 0) out += digits[--count];
}

int digit_count(int n) {
  int count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

int fg_code(int attr) { return ((attr & 0x08) ? 90 : 30) + kPcToAnsi[static_cast<std::size_t>(attr & 0x07)]; }
int bg_code(int attr) { return 40 + kPcToAnsi[static_cast<std::size_t>((attr >> 4) & 0x07)]; }

bool same(const Cell& a, const Cell& b) { return a.ch == b.ch && a.attr == b.attr; }

// One frame's drawing on one terminal: the terminal's known state kept in
// `screen` as the bytes are appended.
struct Painter {
  TerminalScreen& screen;
  std::string& out;
  int first;  // page row on the terminal's top row
  int rows;   // page rows on the terminal
  int cols;

  // Bright foregrounds use 90-97 rather than bold, so the colour does not
  // depend on how the terminal shows bold. Only what changed is sent.
  void set_attr(int attr) {
    int now = screen.attr;
    if (now == attr) return;
    out += "\033[";
    if (now < 0) {
      out += "0;";
      append_number(out, fg_code(attr));
      out += ';';
      append_number(out, bg_code(attr));
      if (attr & 0x80) out += ";5";
    } else {
      bool sep = false;
      auto part = [&](int code) {
        if (sep) out += ';';
        append_number(out, code);
        sep = true;
      };
      if ((now & 0x0F) != (attr & 0x0F)) part(fg_code(attr));
      if ((now & 0x70) != (attr & 0x70)) part(bg_code(attr));
      if ((now & 0x80) != (attr & 0x80)) part(attr & 0x80 ? 5 : 25);
    }
    out += 'm';
    screen.attr = attr;
  }

  // The terminal's default colours, as after a reset.
  void reset_attr() {
    if (screen.attr == -2) return;
    out += "\033[0m";
    screen.attr = -2;
  }

  // CUP to a terminal row and column (0-based).
  void move_exact(int row, int col) {
    out += "\033[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, col + 1);
    out += 'H';
    screen.cursor_row = row;
    screen.cursor_col = col;
  }

  void glyph(const Cell& cell, int row, int col) {
    set_attr(cell.attr);
    out += cp437_glyph(cell.ch);
    // With autowrap off the cursor stays in the last column: unknown then.
    screen.cursor_row = row;
    screen.cursor_col = col + 1 < screen.columns ? col + 1 : -1;
  }

  // Gets the cursor to (row, col) of the terminal; `page_row` is the page
  // row drawn there, whose cells in a short gap are cheaper to write again.
  void move(int row, int col, const Cell* page_row) {
    if (screen.cursor_row == row && screen.cursor_col == col) return;
    if (screen.cursor_row == row && screen.cursor_col >= 0 && screen.cursor_col < col) {
      int gap = col - screen.cursor_col;
      bool rewrite = gap <= kMostGapRewritten;
      for (int c = screen.cursor_col; rewrite && c < col; ++c)
        rewrite = page_row[c].attr == screen.attr && page_row[c].ch >= 0x20 && page_row[c].ch < 0x7F;
      if (rewrite) {
        for (int c = screen.cursor_col; c < col; ++c) out += static_cast<char>(page_row[c].ch);
        screen.cursor_col = col;
        return;
      }
      out += "\033[";
      if (gap > 1) append_number(out, gap);
      out += 'C';
      screen.cursor_col = col;
      return;
    }
    move_exact(row, col);
  }
};

bool row_matches(const TerminalScreen& screen, int shown_row, const VideoPage& next, int next_row, int cols) {
  if (screen.stale[shown_row]) return false;
  const Cell* a = screen.shown.cells[shown_row];
  const Cell* b = next.cells[next_row];
  for (int col = 0; col < cols; ++col)
    if (!same(a[col], b[col])) return false;
  return true;
}

// The attribute most blanks of `next` have in rows [from, to]: what a cleared
// or scrolled-in stretch is filled with.
int common_blank_attr(const VideoPage& next, int from, int to, int cols) {
  std::array<int, 256> count{};
  for (int row = from; row <= to; ++row)
    for (int col = 0; col < cols; ++col)
      if (next.cells[row][col].ch == ' ') ++count[next.cells[row][col].attr];
  int best = kPlainAttr;
  for (int a = 0; a < 256; ++a)
    if (count[static_cast<std::size_t>(a)] > count[static_cast<std::size_t>(best)]) best = a;
  return best;
}

// When the page scrolled up since the last frame, the terminal scrolls the
// same rows (a scrolling region and line feeds) instead of every glyph of the
// window being drawn again. Finds the shift that keeps the most rows.
void scroll_like_page(Painter& p, const VideoPage& next, bool fills) {
  TerminalScreen& screen = p.screen;
  const int first = p.first;
  const int rows = p.rows;
  const int cols = p.cols;
  int changed = 0;
  for (int r = 0; r < rows; ++r)
    if (!row_matches(screen, first + r, next, first + r, cols)) ++changed;
  if (changed < 2) return;  // a line being typed, a status field: nothing moved
  int best_shift = 0;
  int best_kept = 0;
  for (int shift = 1; shift < rows; ++shift) {
    int kept = 0;
    while (kept + shift < rows && row_matches(screen, first + kept + shift, next, first + kept, cols)) ++kept;
    if (kept > best_kept) {
      best_kept = kept;
      best_shift = shift;
    }
  }
  if (best_kept == 0) return;
  int bottom = best_kept + best_shift - 1;  // terminal row
  // Not worth it when the rows are mostly right where they stand.
  int in_place = 0;
  for (int r = 0; r <= bottom; ++r)
    if (row_matches(screen, first + r, next, first + r, cols)) ++in_place;
  if (best_kept <= in_place + 1) return;

  // The rows that come in are blank in the colour in force, or unknown.
  int fill = common_blank_attr(next, first + bottom - best_shift + 1, first + bottom, cols);
  if (fills)
    p.set_attr(fill);
  else
    p.reset_attr();
  p.out += "\033[1;";
  append_number(p.out, bottom + 1);
  p.out += 'r';
  p.move_exact(bottom, 0);
  for (int i = 0; i < best_shift; ++i) p.out += '\n';
  p.out += "\033[r";  // margins back to the whole screen, the cursor home
  screen.cursor_row = 0;
  screen.cursor_col = 0;
  for (int r = 0; r <= bottom; ++r) {
    Cell* row = screen.shown.cells[first + r];
    if (r + best_shift <= bottom) {
      std::copy(std::begin(screen.shown.cells[first + r + best_shift]),
                std::end(screen.shown.cells[first + r + best_shift]), row);
      screen.stale[first + r] = screen.stale[first + r + best_shift];
    } else if (fills) {
      std::fill(row, row + kScreenColumns, Cell{' ', static_cast<std::uint8_t>(fill)});
      screen.stale[first + r] = false;
    } else {
      screen.stale[first + r] = true;
    }
  }
}

}  // namespace

int terminal_first_row(const TerminalScreen& screen) { return screen.rows == kScreenRows - 1 ? 1 : 0; }

bool terminal_too_small(const TerminalScreen& screen) {
  return screen.rows < kLeastRows || screen.columns < kLeastColumns;
}

void terminal_render(TerminalScreen& screen, const VideoPage& next, std::string& out) {
  const int first = terminal_first_row(screen);
  const bool small = terminal_too_small(screen);
  const int page_rows = small ? screen.rows - 1 : screen.rows;
  const int rows = std::clamp(page_rows, 0, kScreenRows - first);
  const int cols = std::clamp(screen.columns, 0, kScreenColumns);
  // Filled erases only where they cannot reach past the page's edge.
  const bool fills = screen.erase_fills && screen.columns <= kScreenColumns && screen.rows <= kScreenRows;
  Painter p{screen, out, first, rows, cols};

  bool full = !screen.known;
  if (full) {
    screen.note_shown = false;
    screen.attr = -1;
    screen.cursor_row = screen.cursor_col = -1;
    screen.cursor_shown = -1;
    if (fills) {
      // Cleared in the commonest blank colour; then only the rest is drawn.
      int fill = common_blank_attr(next, first, first + rows - 1, cols);
      p.set_attr(fill);
      out += "\033[2J";
      for (auto& row : screen.shown.cells)
        std::fill(std::begin(row), std::end(row), Cell{' ', static_cast<std::uint8_t>(fill)});
      std::fill(std::begin(screen.stale), std::end(screen.stale), false);
      full = false;
    } else {
      p.reset_attr();
      out += "\033[2J";  // the area beyond the page stays blank
    }
  } else {
    scroll_like_page(p, next, fills);
  }

  for (int r = 0; r < rows; ++r) {
    const int page_row = first + r;
    const Cell* want = next.cells[page_row];
    const Cell* have = screen.shown.cells[page_row];
    const bool redraw = full || screen.stale[page_row];
    for (int col = 0; col < cols; ++col) {
      if (!redraw && same(want[col], have[col])) continue;
      // The rest of the row blank in one colour: erased, where that fills.
      if (fills && cols == screen.columns && want[col].ch == ' ' && cols - col >= kLeastErased) {
        bool blank = true;
        for (int c = col; blank && c < cols; ++c) blank = want[c].ch == ' ' && want[c].attr == want[col].attr;
        if (blank) {
          p.move(r, col, want);
          p.set_attr(want[col].attr);
          out += "\033[K";
          break;
        }
      }
      // A run of one cell that must be written: erased or repeated when that
      // is shorter than writing each.
      int run = 1;
      while (col + run < cols && same(want[col + run], want[col]) &&
             (redraw || !same(want[col + run], have[col + run])))
        ++run;
      if (fills && screen.erase_cells && want[col].ch == ' ' && run >= kLeastErasedChars) {
        p.move(r, col, want);
        p.set_attr(want[col].attr);
        out += "\033[";
        append_number(out, run);
        out += 'X';
        col += run - 1;
        continue;
      }
      p.move(r, col, want);
      p.glyph(want[col], r, col);
      const int glyph_bytes = static_cast<int>(cp437_glyph(want[col].ch).size());
      if (screen.repeat_glyph && run > 1 && 3 + digit_count(run - 1) < (run - 1) * glyph_bytes) {
        out += "\033[";
        append_number(out, run - 1);
        out += 'b';
        col += run - 1;
        screen.cursor_col = col + 1 < screen.columns ? col + 1 : -1;
      }
    }
  }

  if (small && !screen.note_shown && screen.rows > 0) {
    std::string note = "Console needs " + std::to_string(kLeastColumns) + "x" + std::to_string(kLeastRows);
    note.resize(std::min<std::size_t>(note.size(), static_cast<std::size_t>(std::max(screen.columns - 1, 0))));
    p.move_exact(screen.rows - 1, 0);
    p.reset_attr();
    out += "\033[7m";
    out += note;
    out += "\033[0m";
    screen.cursor_row = screen.rows - 1;
    screen.cursor_col = static_cast<int>(note.size());
    screen.note_shown = true;
  }

  const int cursor_row = next.cursor_row - first;
  const bool visible = cursor_row >= 0 && cursor_row < rows && next.cursor_col < cols;
  if (visible) {
    if (screen.cursor_row != cursor_row || screen.cursor_col != next.cursor_col)
      p.move_exact(cursor_row, next.cursor_col);
    if (screen.cursor_shown != 1) out += "\033[?25h";
    screen.cursor_shown = 1;
  } else if (screen.cursor_shown != 0) {
    out += "\033[?25l";  // the cursor is on a part of the page the terminal cannot show
    screen.cursor_shown = 0;
  }
  screen.shown = next;
  screen.known = true;
  std::fill(std::begin(screen.stale), std::end(screen.stale), false);
}

}  // namespace machine
