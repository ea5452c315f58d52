// The sysop terminal: the renderer checked against a small model of a
// terminal, the real backend under a pseudo-terminal, and headless mode.
#include "machine/term/terminal_render.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/signals.h"
#include "machine/pc/cp437.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "machine/term/console.h"
#include "machine/term/terminal.h"
#include "platform/screen.h"
#include "tests/support/test_machine.h"

namespace {

using machine::VideoPage;

// A terminal that understands exactly what the renderer may send and fails
// the test on anything else: so a cell byte that leaked out as a control
// code or an escape sequence is caught.
class ModelTerminal {
 public:
  static constexpr int kDefault = -1;  // the terminal's own colours
  static constexpr int kNote = -2;     // reverse video, for the size note only
  struct Cell {
    std::string glyph = " ";
    int attr = kDefault;
  };

  // `fills`: erasing and scrolling fill with the background in force (xterm);
  // otherwise with the terminal's own colours. ECH and REP are understood
  // only when the terminal has them.
  ModelTerminal(int rows, int cols, bool fills = true, bool ech = false, bool rep = false)
      : rows_(rows),
        cols_(cols),
        fills_(fills),
        ech_(ech),
        rep_(rep),
        cells_(static_cast<std::size_t>(rows * cols)) {}

  void feed(const std::string& out) {
    std::size_t i = 0;
    while (i < out.size()) {
      auto b = static_cast<unsigned char>(out[i]);
      if (b == 0x1B) {
        i = sequence(out, i);
        last_glyph_.clear();
      } else if (b == '\n') {
        line_feed();
        last_glyph_.clear();
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        ADD_FAILURE() << "control byte " << int(b) << " at " << i;
        ++i;
      } else {
        std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        put(out.substr(i, n));
        i += n;
      }
    }
  }

  const Cell& at(int row, int col) const { return cells_[static_cast<std::size_t>(row * cols_ + col)]; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_shown() const { return cursor_shown_; }

  // The part of the page that fits shows the page (from row 2 on a 24-row
  // terminal); the rest stays blank.
  void expect_shows(const VideoPage& page) const {
    const int first = rows_ == machine::kScreenRows - 1 ? 1 : 0;
    const bool small = rows_ < machine::kScreenRows - 1 || cols_ < machine::kScreenColumns;
    const int page_rows = small ? rows_ - 1 : rows_;
    if (small) {
      std::string note;
      for (int c = 0; c < cols_; ++c) note += at(rows_ - 1, c).glyph;
      const std::string says = std::string("Console needs 80x24").substr(0, static_cast<std::size_t>(cols_ - 1));
      EXPECT_EQ(note.substr(0, says.size()), says) << "the bottom row says what size is needed";
    }
    for (int r = 0; r < page_rows; ++r) {
      for (int c = 0; c < cols_; ++c) {
        const Cell& cell = at(r, c);
        if (r + first < machine::kScreenRows && c < machine::kScreenColumns) {
          const machine::Cell& want = page.cells[r + first][c];
          ASSERT_EQ(cell.glyph, machine::cp437_glyph(want.ch)) << "row " << r << " col " << c;
          ASSERT_EQ(cell.attr, want.attr) << "row " << r << " col " << c;
        } else {
          ASSERT_EQ(cell.glyph, " ") << "row " << r << " col " << c;
          ASSERT_EQ(cell.attr, kDefault) << "row " << r << " col " << c;
        }
      }
    }
    if (page.cursor_row >= first && page.cursor_row - first < page_rows && page.cursor_col < cols_) {
      EXPECT_TRUE(cursor_shown_);
      EXPECT_EQ(row_, page.cursor_row - first);
      EXPECT_EQ(col_, page.cursor_col);
    } else {
      EXPECT_FALSE(cursor_shown_);
    }
  }

 private:
  Cell& cell(int row, int col) { return cells_[static_cast<std::size_t>(row * cols_ + col)]; }

  void put(const std::string& glyph) {
    ASSERT_LT(row_, rows_);
    ASSERT_LT(col_, cols_);
    last_glyph_ = glyph;
    cell(row_, col_) = Cell{glyph, attr_};
    if (col_ + 1 < cols_) ++col_;  // no autowrap
  }

  void line_feed() {
    if (row_ != bottom_) {
      if (row_ + 1 < rows_) ++row_;
      return;
    }
    for (int r = top_; r < bottom_; ++r)
      for (int c = 0; c < cols_; ++c) cell(r, c) = cell(r + 1, c);
    for (int c = 0; c < cols_; ++c) cell(bottom_, c) = blank();
  }

  Cell blank() const { return Cell{" ", fills_ ? attr_ : kDefault}; }

  std::size_t sequence(const std::string& out, std::size_t i) {
    if (i + 1 >= out.size() || out[i + 1] != '[') {
      ADD_FAILURE() << "bare ESC at " << i;
      return i + 1;
    }
    std::size_t j = i + 2;
    bool priv = j < out.size() && out[j] == '?';
    if (priv) ++j;
    std::vector<int> params;
    int value = -1;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) {
      if (out[j] == ';') {
        params.push_back(value < 0 ? 0 : value);
        value = -1;
      } else {
        value = (value < 0 ? 0 : value * 10) + (out[j] - '0');
      }
      ++j;
    }
    if (value >= 0) params.push_back(value);
    if (j >= out.size()) {
      ADD_FAILURE() << "unfinished sequence at " << i;
      return j;
    }
    char final = out[j];
    std::string whole = out.substr(i, j + 1 - i);
    if (priv) {
      if (whole == "\033[?25h")
        cursor_shown_ = true;
      else if (whole == "\033[?25l")
        cursor_shown_ = false;
      else
        ADD_FAILURE() << "unexpected private sequence";
    } else if (final == 'H' && params.size() == 2) {
      EXPECT_GE(params[0], 1);
      EXPECT_GE(params[1], 1);
      EXPECT_LE(params[0], rows_) << "cursor moved below the terminal";
      EXPECT_LE(params[1], cols_) << "cursor moved right of the terminal";
      row_ = params[0] - 1;
      col_ = params[1] - 1;
    } else if (final == 'm') {
      sgr(params);
    } else if (whole == "\033[2J") {
      for (Cell& c : cells_) c = blank();
    } else if (whole == "\033[K") {
      for (int c = col_; c < cols_; ++c) cell(row_, c) = blank();
    } else if (final == 'X' && params.size() == 1 && ech_) {
      EXPECT_LE(col_ + params[0], cols_) << "erased past the row's end";
      for (int c = col_; c < std::min(col_ + params[0], cols_); ++c) cell(row_, c) = blank();
    } else if (final == 'b' && params.size() == 1 && rep_) {
      EXPECT_FALSE(last_glyph_.empty()) << "a repeat not right after a glyph";
      EXPECT_LE(col_ + params[0], cols_) << "repeated past the row's end";
      const std::string glyph = last_glyph_;
      for (int k = 0; k < params[0] && !glyph.empty(); ++k) put(glyph);
    } else if (final == 'C' && params.size() <= 1) {
      int n = params.empty() ? 1 : params[0];
      EXPECT_LE(col_ + n, cols_ - 1) << "moved right of the terminal";
      col_ = std::min(col_ + n, cols_ - 1);
    } else if (final == 'r' && params.size() == 2) {
      top_ = params[0] - 1;
      bottom_ = params[1] - 1;
      row_ = col_ = 0;
    } else if (whole == "\033[r") {
      top_ = 0;
      bottom_ = rows_ - 1;
      row_ = col_ = 0;
    } else {
      ADD_FAILURE() << "unexpected sequence " << whole.substr(1);
    }
    return j + 1;
  }

  // A reset alone, a reset with both colours and maybe blink, or changes to
  // colours already set; never a colour against the terminal's own.
  void sgr(const std::vector<int>& params) {
    static const int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (params == std::vector<int>{0}) {
      attr_ = kDefault;
      return;
    }
    std::size_t i = 0;
    int attr = attr_;
    if (params[0] == 0) {
      ASSERT_GE(params.size(), 3u) << "a reset and one colour";
      attr = 0;
      i = 1;
    }
    if (params == std::vector<int>{7}) {
      attr_ = kNote;
      return;
    }
    ASSERT_NE(attr, kDefault) << "a colour change on the terminal's own colours";
    for (; i < params.size(); ++i) {
      int v = params[i];
      if (v >= 90 && v <= 97)
        attr = (attr & 0xF0) | 8 | ansi_to_pc[v - 90];
      else if (v >= 30 && v <= 37)
        attr = (attr & 0xF0) | ansi_to_pc[v - 30];
      else if (v >= 40 && v <= 47)
        attr = (attr & 0x8F) | ansi_to_pc[v - 40] << 4;
      else if (v == 5)
        attr |= 0x80;
      else if (v == 25)
        attr &= 0x7F;
      else
        ADD_FAILURE() << "SGR " << v;
    }
    attr_ = attr;
  }

  int rows_, cols_;
  bool fills_;
  bool ech_;
  bool rep_;
  std::string last_glyph_;  // what a REP repeats; empty after anything else
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  int top_ = 0, bottom_;
  int attr_ = kDefault;
  bool cursor_shown_ = true;

 public:
  void set_bottom() { bottom_ = rows_ - 1; }
};

ModelTerminal make_model(int rows, int cols, bool fills = true, bool ech = false, bool rep = false) {
  ModelTerminal t(rows, cols, fills, ech, rep);
  t.set_bottom();
  return t;
}

// Every byte value once, each on its own attribute, with the cursor inside.
VideoPage every_byte_page() {
  VideoPage page;
  for (int i = 0; i < machine::kScreenRows * machine::kScreenColumns; ++i) {
    auto& cell = page.cells[i / machine::kScreenColumns][i % machine::kScreenColumns];
    cell.ch = static_cast<std::uint8_t>(i & 0xFF);
    cell.attr = static_cast<std::uint8_t>((i * 37) & 0xFF);
  }
  page.cursor_row = 12;
  page.cursor_col = 40;
  return page;
}

TEST(TerminalRender, FirstFrameDrawsEveryByteAsItsGlyph) {
  machine::TerminalScreen screen;
  std::string out;
  VideoPage page = every_byte_page();
  machine::terminal_render(screen, page, out);
  ModelTerminal term = make_model(25, 80);
  term.feed(out);
  term.expect_shows(page);
  // 24 and 25 are the help row's arrows.
  EXPECT_NE(out.find("↑"), std::string::npos);
  EXPECT_NE(out.find("↓"), std::string::npos);
}

TEST(TerminalRender, OnlyWhatChangedAndNothingWhenNothingDid) {
  machine::TerminalScreen screen;
  std::string out;
  VideoPage page = every_byte_page();
  machine::terminal_render(screen, page, out);
  ModelTerminal term = make_model(25, 80);
  term.feed(out);

  out.clear();
  machine::terminal_render(screen, page, out);
  EXPECT_EQ(out, "");

  page.cells[3][5] = machine::Cell{'x', 0x1E};
  page.cells[3][6] = machine::Cell{'y', 0x1E};
  page.cells[20][79] = machine::Cell{'z', 0x4F};
  out.clear();
  machine::terminal_render(screen, page, out);
  term.feed(out);
  term.expect_shows(page);
  EXPECT_LT(out.size(), 80u);  // three glyphs, two moves, the cursor: no redraw

  out.clear();
  page.cursor_row = 0;
  machine::terminal_render(screen, page, out);
  term.feed(out);
  term.expect_shows(page);
}

TEST(TerminalRender, ScrolledWindowScrollsTheTerminal) {
  machine::TerminalScreen screen;
  VideoPage page;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      page.cells[r][c] = machine::Cell{static_cast<std::uint8_t>('a' + (r + c) % 26), 0x07};
  std::string out;
  machine::terminal_render(screen, page, out);
  ModelTerminal term = make_model(25, 80);
  term.feed(out);

  // What the driver does for a line feed on the window's bottom row (23).
  machine::VideoPage before = page;
  for (int r = 0; r < 22; ++r)
    for (int c = 0; c < 80; ++c) page.cells[r][c] = before.cells[r + 1][c];
  for (int c = 0; c < 80; ++c) page.cells[22][c] = machine::Cell{' ', 0x07};
  page.cells[22][0] = machine::Cell{'>', 0x0F};
  out.clear();
  machine::terminal_render(screen, page, out);
  term.feed(out);
  term.expect_shows(page);
  EXPECT_NE(out.find("\033[1;23r"), std::string::npos);
  EXPECT_LT(out.size(), 200u);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Typing on a line: after the first frame, colour is sent only where it
// changes and the cursor is shown once; a blank page costs a clear.
TEST(TerminalRender, ColourAndCursorGoOutOnlyWhenTheyChange) {
  machine::TerminalScreen screen;
  screen.erase_fills = true;
  ModelTerminal term = make_model(25, 80);
  VideoPage page;
  std::string out;
  machine::terminal_render(screen, page, out);
  term.feed(out);
  term.expect_shows(page);
  EXPECT_LT(out.size(), 40u) << "a blank page is one clear";

  struct Step {
    const char* text;
    std::uint8_t attr;
    std::size_t colours;  // colour sequences this frame may send
  };
  const Step steps[] = {{"Area", 0x1E, 1}, {" code", 0x1E, 0}, {":", 0x0F, 1}, {" 2", 0x0F, 0}, {"01", 0x0F, 0}};
  int col = 0;
  for (const Step& step : steps) {
    for (const char* c = step.text; *c != '\0'; ++c)
      page.cells[3][col++] = machine::Cell{static_cast<std::uint8_t>(*c), step.attr};
    page.cursor_row = 3;
    page.cursor_col = col;
    out.clear();
    machine::terminal_render(screen, page, out);
    term.feed(out);
    term.expect_shows(page);
    EXPECT_EQ(count_of(out, "m"), step.colours) << step.text << ": " << out.substr(1);
    EXPECT_EQ(count_of(out, "\033[?25h"), 0u) << step.text;
  }
}

struct Size {
  int rows, cols;
};

// Random frames of what the driver does (glyphs, scrolled windows, cleared
// rectangles, cursor moves) on terminals of several sizes: after each frame
// the terminal shows the page.
struct Abilities {
  bool fills, ech, rep;
};

TEST(TerminalRender, RandomFramesStayInStep) {
  for (Abilities can : {Abilities{false, false, false}, Abilities{true, false, false}, Abilities{true, true, true},
                        Abilities{false, false, true}, Abilities{false, true, false}})
    for (Size size : {Size{25, 80}, Size{24, 80}, Size{20, 60}, Size{40, 120}, Size{5, 10}}) {
      const bool fills = can.fills;
      SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols) + (fills ? " filling" : "") +
                   (can.ech ? " ECH" : "") + (can.rep ? " REP" : ""));
      test::reset_all();
      std::mt19937 rng(static_cast<unsigned>(size.rows * 1000 + size.cols));
      auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
      machine::TerminalScreen screen;
      screen.rows = size.rows;
      screen.columns = size.cols;
      screen.erase_fills = fills;
      screen.erase_cells = can.ech;
      screen.repeat_glyph = can.rep;
      ModelTerminal term = make_model(size.rows, size.cols, fills, can.ech, can.rep);
      for (int frame = 0; frame < 300; ++frame) {
        int edits = 1 + pick(40);
        for (int e = 0; e < edits; ++e) {
          machine::video_set_cursor(pick(25), pick(80));
          int what = pick(20);
          if (what == 0)
            machine::video_scroll_up(1 + pick(2), static_cast<std::uint8_t>(pick(256)), 0, 0, 10 + pick(15), 79);
          else if (what == 1)
            machine::video_scroll_up(0, static_cast<std::uint8_t>(pick(256)), pick(25), pick(80), 24, 79);
          else if (what < 6) {
            // A run of one glyph (a rule, blanks in a colour), as boxes and menus have.
            const int row = pick(25);
            const int from = pick(80);
            const auto ch = static_cast<std::uint8_t>(what == 2 ? 0xCD : ' ');
            const auto attr = static_cast<std::uint8_t>(pick(4) * 0x11);
            for (int c = from; c < std::min(80, from + 1 + pick(30)); ++c) {
              machine::video_set_cursor(row, c);
              machine::video_write_char(ch, attr);
            }
          } else
            machine::video_write_char(static_cast<std::uint8_t>(pick(256)),
                                      static_cast<std::uint8_t>(pick(4) * 0x11));
        }
        std::string out;
        machine::terminal_render(screen, machine::video_page(), out);
        term.feed(out);
        ASSERT_NO_FATAL_FAILURE(term.expect_shows(machine::video_page())) << "frame " << frame;
      }
    }
}

// A rule and a stretch of coloured blanks inside a row: repeated where the
// terminal has REP, the blanks erased where it has ECH and erases fill, and
// written out cell by cell elsewhere; the screen is the same on each.
TEST(TerminalRender, RunsOfOneGlyphUseWhatTheTerminalHas) {
  VideoPage page;
  for (int c = 10; c < 70; ++c) page.cells[2][c] = machine::Cell{0xCD, 0x1E};
  const std::string left = "Name:", right = "Place:";
  for (std::size_t i = 0; i < left.size(); ++i)
    page.cells[5][i] = machine::Cell{static_cast<std::uint8_t>(left[i]), 0x1F};
  for (int c = 5; c < 40; ++c) page.cells[5][c] = machine::Cell{' ', 0x1F};
  for (std::size_t i = 0; i < right.size(); ++i)
    page.cells[5][40 + i] = machine::Cell{static_cast<std::uint8_t>(right[i]), 0x1F};
  page.cursor_row = 5;
  page.cursor_col = 46;
  struct Case {
    Abilities can;
    bool ech_used, rep_used;
  };
  std::size_t plain_bytes = 0;
  for (Case c : {Case{{false, false, false}, false, false}, Case{{true, false, false}, false, false},
                 Case{{true, true, false}, true, false}, Case{{false, true, false}, false, false},
                 Case{{false, false, true}, false, true}, Case{{true, true, true}, true, true}}) {
    SCOPED_TRACE(std::string(c.can.fills ? "filling" : "not filling") + (c.can.ech ? " ECH" : "") +
                 (c.can.rep ? " REP" : ""));
    machine::TerminalScreen screen;
    screen.erase_fills = c.can.fills;
    screen.erase_cells = c.can.ech;
    screen.repeat_glyph = c.can.rep;
    std::string out;
    machine::terminal_render(screen, page, out);
    ModelTerminal term = make_model(25, 80, c.can.fills, c.can.ech, c.can.rep);
    term.feed(out);
    term.expect_shows(page);
    EXPECT_EQ(out.find("\033[35X") != std::string::npos, c.ech_used) << out.substr(1);
    EXPECT_EQ(out.find("\033[59b") != std::string::npos, c.rep_used) << out.substr(1);
    if (!c.can.fills && !c.can.ech && !c.can.rep) plain_bytes = out.size();
    if (c.can.rep) {
      EXPECT_LT(out.size() + 100, plain_bytes) << "the rule is one glyph and a repeat";
    }
  }
}

// The abilities come from the terminfo entries (as Debian's ncurses-base has
// them) and from what the terminals behind the names do.
TEST(TerminalAbilities, FromTheEntryAndTheTerminalBehindIt) {
  struct Case {
    const char* term;
    bool in_tmux, in_gnu_screen;
    bool fills, ech, rep;
  };
  const Case cases[] = {
      {"xterm", false, false, true, true, true},
      {"linux", false, false, true, true, false},
      {"tmux-256color", true, false, true, false, false},  // bce left out of the entry, but tmux fills
      {"screen", true, false, true, false, false},         // tmux's own default TERM
      {"screen", false, false, true, false, false},        // neither says otherwise: taken as tmux
      {"screen", false, true, false, false, false},        // GNU screen, defbce off
      {"screen-256color", false, true, false, false, false},
      {"screen-bce", false, true, true, false, false},  // GNU screen with defbce on
      {"vt100", false, false, true, false, false},      // no colours: an erased cell looks written
      {"no-such-terminal-here", false, false, false, false, false},
      {"", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.in_tmux ? " TMUX" : "") + (c.in_gnu_screen ? " STY" : ""));
    machine::TerminalAbilities can = machine::terminal_abilities(c.term, c.in_tmux, c.in_gnu_screen);
    EXPECT_EQ(can.erase_fills, c.fills);
    EXPECT_EQ(can.erase_cells, c.ech);
    EXPECT_EQ(can.repeat_glyph, c.rep);
  }
}

TEST(TerminalRender, RedrawAfterTheScreenWasLost) {
  machine::TerminalScreen screen;
  VideoPage page = every_byte_page();
  std::string out;
  machine::terminal_render(screen, page, out);
  screen.known = false;  // a resize or a shell that cleared it
  out.clear();
  machine::terminal_render(screen, page, out);
  ModelTerminal term = make_model(25, 80);
  term.feed(out);
  term.expect_shows(page);
}

// --- The real backend under a pseudo-terminal ---------------------------

// Reads from `fd` into `seen` until `needle` appears after `from` or the time runs out.
bool read_until(int fd, std::string& seen, const std::string& needle, std::size_t from = 0, int timeout_ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (seen.find(needle, from) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return seen.find(needle, from) != std::string::npos;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Runs in the child on the pseudo-terminal: a help row, then each key read
// is written on its own row as "key=ch,scan" ('q' ends).
[[noreturn]] void key_echo_child(bool door_owns_sighup) {
  machine::clock_use_real();
  machine::video_reset();
  machine::keyboard_reset();
  platform::screen_reset();
  // The door's own use of a signal wins over the terminal's guard.
  if (door_owns_sighup) machine::signal_take(SIGHUP, machine::SignalOwner::door, SIG_DFL);
  machine::console_start(false);
  platform::screen_start();
  platform::screen.screen_attribute = 0x1E;
  platform::local_write("Help: \x18\x19 move \xC9\xCD\xBB");
  platform::screen.screen_attribute = 0x07;
  for (int row = 3; row < 25; ++row) {
    std::uint8_t ch = platform::local_read_key();
    if (ch == 'q') break;
    int scan = ch == 0 ? platform::local_read_key() : 0;
    platform::screen_goto(1, row);
    platform::local_write("key=" + std::to_string(ch) + "," + std::to_string(scan) + ".");
  }
  machine::console_stop();
  ::_exit(0);
}

class RealTerminal : public ::testing::Test {
 protected:
  void start(bool door_owns_sighup = false) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    std::fflush(nullptr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) key_echo_child(door_owns_sighup);
    ASSERT_TRUE(read_until(master_, out_, "Help:")) << out_;
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  int wait_child() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool terminal_cooked() {
    termios t{};
    ::tcgetattr(master_, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string out_;
};

TEST_F(RealTerminal, DrawsThePageAndDecodesKeys) {
  start();
  EXPECT_NE(out_.find("\033[?1049h"), std::string::npos);  // the alternate screen
  EXPECT_NE(out_.find("Help: ↑↓ move ╔═╗"), std::string::npos);
  EXPECT_NE(out_.find("93;44mHelp"), std::string::npos);  // yellow on blue
  EXPECT_FALSE(terminal_cooked());

  struct Sent {
    std::string bytes;
    std::string shown;
    int pause_ms;
  };
  const Sent keys[] = {
      {"\033OP", "key=0,59.", 0},     // F1, xterm
      {"\033[[A", "key=0,59.", 0},    // F1, Linux console
      {"\033[1;2P", "key=0,84.", 0},  // Shift-F1
      {"\033x", "key=0,45.", 0},      // Alt-X
      {"\033", "key=27,0.", 200},     // ESC alone, after the pause
      {"\x7f", "key=8,0.", 0},        // DEL is the PC backspace
      {"\r", "key=13,0.", 0},
  };
  for (const Sent& k : keys) {
    std::size_t from = out_.size();
    send(k.bytes);
    EXPECT_TRUE(read_until(master_, out_, k.shown, from)) << k.shown;
  }
  send("q");
  int status = wait_child();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  read_until(master_, out_, "\033[?1049l", 0, 1000);
  EXPECT_NE(out_.find("\033[?1049l"), std::string::npos);
  EXPECT_TRUE(terminal_cooked());
}

TEST_F(RealTerminal, SignalsRestoreTheTerminalFirst) {
  struct Case {
    int sig;
    bool released;  // the door took SIGHUP for itself
    bool restored;
  };
  for (Case c : {Case{SIGTERM, false, true}, Case{SIGHUP, false, true}, Case{SIGINT, false, true},
                 Case{SIGHUP, true, false}}) {
    SCOPED_TRACE(strsignal(c.sig) + std::string(c.released ? " released" : ""));
    out_.clear();
    start(c.released);
    ::kill(pid_, c.sig);
    int status = wait_child();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.sig);
    read_until(master_, out_, "\033[?1049l", 0, 300);
    EXPECT_EQ(out_.find("\033[?1049l") != std::string::npos, c.restored);
    EXPECT_EQ(terminal_cooked(), c.restored);
    ::close(master_);
    master_ = -1;
  }
}

// --- Headless -----------------------------------------------------------

class Headless : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_all(); }
  void TearDown() override {
    ::unsetenv("RINGDOOR_SCREEN_DUMP");
    machine::console_install(machine::make_headless_console());
  }
};

TEST_F(Headless, CallerOnStandardIoLeavesNoTerminal) {
  machine::console_start(true);
  EXPECT_FALSE(machine::console().interactive());
  EXPECT_EQ(machine::console().input_fd(), -1);
  EXPECT_FALSE(machine::keyboard_key_waiting());
  // No key can come: a read gives up with Enter instead of waiting for ever.
  machine::Key key = machine::keyboard_read_key();
  EXPECT_EQ(key.ch, 13);
  EXPECT_EQ(key.scan, 0x1C);
}

TEST_F(Headless, ScriptedKeyArrivesDuringTheWait) {
  machine::clock_schedule(
      300, [](void*) { machine::keyboard_push_text("k"); }, nullptr);
  EXPECT_EQ(machine::keyboard_read_key().ch, 'k');
  EXPECT_GE(machine::clock_test_elapsed_ms(), 300);
}

TEST_F(Headless, ScreenDumpWrittenAtStop) {
  std::string dir = test::make_temp_dir(false);
  std::string path = dir + "/screen.txt";
  ::setenv("RINGDOOR_SCREEN_DUMP", path.c_str(), 1);
  machine::console_start(true);
  platform::screen_start();
  platform::local_write("Area code \x18\x19");
  platform::screen_goto(1, 25);
  platform::local_write("status");
  machine::console_stop();
  std::string dump = test::read_file(path);
  EXPECT_EQ(dump, machine::video_page_text());
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "Area code ↑↓");
  EXPECT_NE(dump.find("\nstatus\n"), std::string::npos);
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
