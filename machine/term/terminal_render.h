// Turns the video page into terminal output: the difference between what the
// terminal shows and the next frame, as escape sequences of our own making and
// CP437 glyphs in UTF-8. No I/O here.
#pragma once

#include <string>

#include "machine/pc/video.h"

namespace machine {

// What one terminal is known to show: one record per terminal, so the same
// page can be drawn on several.
struct TerminalScreen {
  VideoPage shown;
  bool known = false;            // false: contents unknown, the next frame draws every cell
  bool stale[kScreenRows] = {};  // rows whose contents are unknown (scrolled in)
  int rows = kScreenRows;
  int columns = kScreenColumns;
  // Erasing and scrolling fill with the background in force (xterm and most
  // of its kind), so blank stretches need not be written out.
  bool erase_fills = false;
  // ECH (CSI n X) erases n cells where the cursor is; used only where an
  // erase fills.
  bool erase_cells = false;
  // REP (CSI n b) writes the glyph just written n more times.
  bool repeat_glyph = false;
  // The terminal's own state as far as we know it (-1: unknown); forgotten
  // with `known`.
  int attr = -1;
  int cursor_row = -1;
  int cursor_col = -1;
  int cursor_shown = -1;
  bool note_shown = false;  // the too-small note is on the bottom row
};

// A terminal smaller than this cannot show the window and both status rows;
// its bottom row then says so, once, and the page fills the rest.
constexpr int kLeastRows = kScreenRows - 1;
constexpr int kLeastColumns = kScreenColumns;
bool terminal_too_small(const TerminalScreen& screen);

// The page row shown on the terminal's top row: a 24-row terminal shows rows
// 2 to 25, so both status rows stay in sight; others show the page from its
// top.
int terminal_first_row(const TerminalScreen& screen);

// Appends to `out` what makes the terminal show `next` (a scroll of the rows
// when the page scrolled, the cells that differ, then the cursor), and records
// `next` as shown. Only the part of the page that fits the terminal is drawn,
// at its top left. Colour goes out only where it changes, the cursor is shown
// only when it was hidden.
void terminal_render(TerminalScreen& screen, const VideoPage& next, std::string& out);

}  // namespace machine
