// The ANSI console driver behind DOS standard output: a small state machine
// over the bytes, writing into the video page. Nothing reaches the terminal
// from here; the renderer draws the page cells.
#include "machine/pc/ansi_console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/pc/video.h"

namespace machine {

namespace {

// Enough for any sequence a console driver knows; more are dropped, and a
// value is capped so a flood of digits cannot overflow it.
constexpr int kMaxParams = 16;
constexpr int kMaxParamValue = 9999;

enum class State { ground, escape, csi_param, csi_ignore };

struct Sgr {
  std::uint8_t foreground = 7;  // PC colour 0-7
  std::uint8_t background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// The driver's state between writes.
struct Driver {
  State state = State::ground;
  std::array<int, kMaxParams> params{};
  int param_count = 0;  // parameters begun so far (a ';' starts the next)
  Sgr sgr;
  int saved_row = 0;
  int saved_col = 0;
  int window_last_row = kScreenRows - 1;  // 0-based bottom of the window for this write
};
Driver driver;

// ANSI colour numbers (red first) to PC colours (blue first).
constexpr std::array<std::uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint8_t attribute() {
  std::uint8_t fg = driver.sgr.reverse ? driver.sgr.background : driver.sgr.foreground;
  std::uint8_t bg = driver.sgr.reverse ? driver.sgr.foreground : driver.sgr.background;
  int attr = fg | (bg << 4) | (driver.sgr.bold ? 0x08 : 0) | (driver.sgr.blink ? 0x80 : 0);
  return static_cast<std::uint8_t>(attr);
}

int row() { return video_cursor_row(); }
int col() { return video_cursor_col(); }

// Parameter `i`, or `fallback` when it was not given or is 0.
int param_or(int i, int fallback) {
  int value = i < driver.param_count ? driver.params[static_cast<std::size_t>(i)] : 0;
  return value == 0 ? fallback : value;
}

void scroll_window() { video_scroll_up(1, attribute(), 0, 0, driver.window_last_row, kScreenColumns - 1); }

// Line feed: scrolls on the window's bottom row, moves down elsewhere (below
// the window too, but never off the page).
void line_feed() {
  if (row() == driver.window_last_row)
    scroll_window();
  else if (row() < kScreenRows - 1)
    video_set_cursor(row() + 1, col());
}

void put_glyph(std::uint8_t ch) {
  video_write_char(ch, attribute());
  if (col() < kScreenColumns - 1) {
    video_set_cursor(row(), col() + 1);
    return;
  }
  if (row() >= driver.window_last_row) {
    scroll_window();
    video_set_cursor(row(), 0);
  } else {
    video_set_cursor(row() + 1, 0);
  }
}

void control(std::uint8_t byte) {
  switch (byte) {
    case 7: video_bell(); break;
    case 8:
      if (col() > 0) video_set_cursor(row(), col() - 1);
      break;
    case 9: video_set_cursor(row(), std::min((col() / 8 + 1) * 8, kScreenColumns - 1)); break;
    case 10: line_feed(); break;
    case 13: video_set_cursor(row(), 0); break;
    default: break;  // other control bytes draw nothing on this console
  }
}

void select_graphic_rendition() {
  int count = std::max(driver.param_count, 1);  // ESC[m is ESC[0m
  for (int i = 0; i < count; ++i) {
    int p = driver.params[static_cast<std::size_t>(i)];
    if (p == 0)
      driver.sgr = Sgr{};
    else if (p == 1)
      driver.sgr.bold = true;
    else if (p == 5)
      driver.sgr.blink = true;
    else if (p == 7)
      driver.sgr.reverse = true;
    else if (p >= 30 && p <= 37)
      driver.sgr.foreground = kAnsiToPc[static_cast<std::size_t>(p - 30)];
    else if (p >= 40 && p <= 47)
      driver.sgr.background = kAnsiToPc[static_cast<std::size_t>(p - 40)];
  }
}

// CUP - ECMA-48 8.3.21, HVP - 8.3.63: 1-based row;column, kept on the page.
void cursor_position() { video_set_cursor(param_or(0, 1) - 1, param_or(1, 1) - 1); }
void cursor_up() { video_set_cursor(row() - param_or(0, 1), col()); }       // CUU 8.3.22
void cursor_down() { video_set_cursor(row() + param_or(0, 1), col()); }     // CUD 8.3.19
void cursor_forward() { video_set_cursor(row(), col() + param_or(0, 1)); }  // CUF 8.3.20
void cursor_back() { video_set_cursor(row(), col() - param_or(0, 1)); }     // CUB 8.3.18

// ED - 8.3.39: the console driver knows only 2, the whole screen, and homes.
void erase_display() {
  if (driver.param_count < 1 || driver.params[0] != 2) return;
  video_scroll_up(0, attribute(), 0, 0, kScreenRows - 1, kScreenColumns - 1);
  video_set_cursor(0, 0);
}

// EL - 8.3.41: from the cursor to the end of its row; the cursor stays.
void erase_line() { video_scroll_up(0, attribute(), row(), col(), row(), kScreenColumns - 1); }

void save_cursor() {
  driver.saved_row = row();
  driver.saved_col = col();
}
void restore_cursor() { video_set_cursor(driver.saved_row, driver.saved_col); }

struct FinalByte {
  char final;
  void (*handler)();
};

// Sorted by final byte.
constexpr FinalByte kFinalBytes[] = {
    {'A', cursor_up},   {'B', cursor_down},     {'C', cursor_forward},
    {'D', cursor_back}, {'H', cursor_position}, {'J', erase_display},
    {'K', erase_line},  {'f', cursor_position}, {'m', select_graphic_rendition},
    {'s', save_cursor}, {'u', restore_cursor},
};

void dispatch(char final) {
  const FinalByte* end = std::end(kFinalBytes);
  const FinalByte* found = std::lower_bound(std::begin(kFinalBytes), end, final,
                                            [](const FinalByte& row, char c) { return row.final < c; });
  if (found != end && found->final == final) found->handler();
}

void start_sequence() {
  driver.params.fill(0);
  driver.param_count = 0;
}

void csi_byte(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (driver.param_count == 0) driver.param_count = 1;
    int& value = driver.params[static_cast<std::size_t>(driver.param_count - 1)];
    value = std::min(value * 10 + (byte - '0'), kMaxParamValue);
  } else if (byte == ';') {
    if (driver.param_count == 0) driver.param_count = 1;  // ";5" leaves the first one empty
    if (driver.param_count == kMaxParams)
      driver.state = State::csi_ignore;
    else
      ++driver.param_count;
  } else if (byte >= 0x3C && byte <= 0x3F) {
    driver.state = State::csi_ignore;  // private sequences (ESC[?25h ...) are not the driver's
  } else if (byte >= 0x40 && byte <= 0x7E) {
    dispatch(static_cast<char>(byte));
    driver.state = State::ground;
  } else if (byte >= 0x20 && byte <= 0x2F) {
    driver.state = State::csi_ignore;  // intermediates: no sequence of ours has them
  }
}

void feed(std::uint8_t byte) {
  // Inside a sequence, a control byte is done as in ground and ends it; ESC
  // starts a new one. So a cut sequence cannot swallow the text after it.
  if (driver.state != State::ground && (byte < 0x20 || byte == 0x7F)) {
    driver.state = State::ground;
    if (byte == 0x7F) return;
  }
  switch (driver.state) {
    case State::ground:
      if (byte == 27)
        driver.state = State::escape;
      else if (byte < 0x20)
        control(byte);
      else
        put_glyph(byte);
      break;
    case State::escape:
      if (byte == '[') {
        start_sequence();
        driver.state = State::csi_param;
      } else {
        driver.state = State::ground;  // ESC and the byte after it are dropped
      }
      break;
    case State::csi_param: csi_byte(byte); break;
    case State::csi_ignore:
      if (byte >= 0x40 && byte <= 0x7E) driver.state = State::ground;
      break;
  }
}

// Text in ground state, as many glyphs as fit before the end of the row,
// written straight into the page: what put_glyph does for each, without
// the calls. Returns how many bytes of `bytes` from `at` it took.
std::size_t put_text(std::string_view bytes, std::size_t at) {
  // The bytes ground state draws as they are (0x7F too, but put_glyph does
  // that one).
  static constexpr auto kText = [] {
    std::array<bool, 256> text{};
    for (int b = 0x20; b < 256; ++b) text[static_cast<std::size_t>(b)] = b != 0x7F;
    return text;
  }();
  VideoPage& page = video_page();
  const int c = page.cursor_col;
  // The last column is put_glyph's: it wraps or scrolls.
  const std::size_t room = std::min(bytes.size() - at, static_cast<std::size_t>(kScreenColumns - 1 - c));
  const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
  std::size_t n = 0;
  // Eight bytes at a time while none is a control byte or 0x7F: a byte
  // below 0x20 leaves its top bit set in (x - 0x20...) & ~x, and 0x7F is a
  // zero byte of x ^ 0x7F7F...
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  while (n + 8 <= room) {
    std::uint64_t x = 0;
    std::memcpy(&x, from + n, 8);
    const std::uint64_t del = x ^ (kOnes * 0x7F);
    if ((((x - kOnes * 0x20) & ~x) | ((del - kOnes) & ~del)) & kTops) break;
    n += 8;
  }
  while (n < room && kText[from[n]]) ++n;
  if (n == 0) return 0;
  Cell* row = video_row_cells(page.cursor_row) + c;
  const std::uint8_t attr = attribute();
  // Four cells at a time: the four glyph bytes spread to every other byte,
  // the attribute in the bytes between.
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
  const std::uint64_t attrs = 0x0100010001000100ULL * attr;
  std::size_t k = 0;
  for (; std::endian::native == std::endian::little && k + 4 <= n; k += 4) {
    std::uint32_t four = 0;
    std::memcpy(&four, from + k, 4);
    std::uint64_t t = four;
    t = (t | (t << 16)) & 0x0000FFFF0000FFFFULL;
    t = (t | (t << 8)) & 0x00FF00FF00FF00FFULL;
    t |= attrs;
    std::memcpy(static_cast<void*>(row + k), &t, 8);
  }
  for (; k < n; ++k) row[k] = Cell{from[k], attr};
  page.cursor_col = c + static_cast<int>(n);
  return n;
}

// ESC [ parameters final, whole within `bytes` from `at` (the ESC): read at
// once, as csi_byte would read it. Returns the bytes it took; 0 leaves the
// sequence to feed (one cut short, private, with intermediates or with too
// many parameters), which starts it again from the ESC.
std::size_t put_sequence(std::string_view bytes, std::size_t at) {
  if (at + 2 >= bytes.size() || bytes[at + 1] != '[') return 0;
  start_sequence();
  for (std::size_t i = at + 2; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b >= '0' && b <= '9') {
      if (driver.param_count == 0) driver.param_count = 1;
      int& value = driver.params[static_cast<std::size_t>(driver.param_count - 1)];
      value = std::min(value * 10 + (b - '0'), kMaxParamValue);
    } else if (b == ';') {
      if (driver.param_count == 0) driver.param_count = 1;
      if (driver.param_count == kMaxParams) return 0;
      ++driver.param_count;
    } else if (b >= 0x40 && b <= 0x7E) {
      dispatch(static_cast<char>(b));
      return i - at + 1;
    } else {
      return 0;
    }
  }
  return 0;
}

}  // namespace

void ansi_write(std::string_view bytes, int window_bottom) {
  driver.window_last_row = std::clamp(window_bottom, 1, kScreenRows) - 1;
  // A long stretch scrolls by reference and is drawn once, at its end.
  constexpr std::size_t kBatchFrom = 2048;
  const bool batched = bytes.size() >= kBatchFrom;
  if (batched) video_batch_begin();
  for (std::size_t i = 0; i < bytes.size();) {
    if (driver.state == State::ground) {
      const std::size_t n = bytes[i] == 27 ? put_sequence(bytes, i) : put_text(bytes, i);
      i += n;
      if (n > 0) continue;
    }
    feed(static_cast<std::uint8_t>(bytes[i++]));
  }
  if (batched) video_batch_end();
}

int ansi_attribute() { return attribute(); }

void ansi_reset() { driver = {}; }

}  // namespace machine
