// Turns the video page into terminal output: the difference between what the
// terminal shows and the next frame, as escape sequences of our own making and
// CP437 glyphs in UTF-8. No I/O here.
#pragma once

#include <string>

#include "machine/video.h"

namespace machine {

// What the sysop's terminal is known to show.
struct TerminalScreen {
  VideoPage shown;
  bool known = false;  // false: contents unknown, the next frame draws every cell
  bool stale[kScreenRows] = {};  // rows whose contents are unknown (scrolled in)
  int rows = kScreenRows;
  int columns = kScreenColumns;
};

// Appends to `out` what makes the terminal show `next` (a scroll of the rows
// when the page scrolled, the cells that differ, then the cursor), and records
// `next` as shown. Only the part of the page that fits the terminal is drawn,
// at its top left.
void terminal_render(TerminalScreen& screen, const VideoPage& next, std::string& out);

}  // namespace machine
