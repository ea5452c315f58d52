// The 80x25 text page with the BIOS-style calls the local screen driver uses.
// All coordinates here are 0-based, as the BIOS takes them.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
};

struct VideoPage {
  Cell cells[kScreenRows][kScreenColumns];
  int cursor_row = 0;
  int cursor_col = 0;
};

// The one page; the console draws it.
VideoPage& video_page();

// Video service 02h: set the cursor. Out-of-range values are kept inside the page.
void video_set_cursor(int row, int col);
// Video service 03h: read the cursor.
int video_cursor_row();
int video_cursor_col();
// Video service 06h: scroll the rectangle up by `lines`; 0 blanks it all.
void video_scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right);
// Video service 09h (count 1): the glyph at the cursor; the cursor stays.
void video_write_char(std::uint8_t ch, std::uint8_t attr);

// The cells of `row` as they are now, for a writer that fills a run of them.
Cell* video_row_cells(int row);
// Between these the calls above work on the rows by reference, so a scroll
// costs a few numbers, not the window's cells; the page gets the result at
// the end. Nothing may read the page in between.
void video_batch_begin();
void video_batch_end();

// Who draws the page, told when it changed and when the bell sounds: the
// console sets it (so the page knows nothing of its renderers).
struct VideoListener {
  void (*page_changed)();
  void (*bell)();
};
void video_set_listener(VideoListener listener);

// The page changed: the sysop's terminal is brought up to date in coalesced
// frames (the console's listener). The screen driver calls this at the end
// of every write operation.
void video_present();
// The bell: BEL through the ANSI driver.
void video_bell();

// One row as its 80 character bytes (for tests and the screen dump).
std::string video_row_text(int row);
// The whole page as 25 lines of text, trailing blanks removed; CP437 bytes
// above 127 and control glyphs are written as UTF-8.
std::string video_page_text();

void video_reset();

}  // namespace machine
