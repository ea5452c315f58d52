// The sysop's status line on rows 24 and 25 of the local screen.
#pragma once

namespace kit {

// The status line's state, with its start value.
struct StatusLine {
  bool status_line_shown = false;
};
extern StatusLine status_line;

void status_line_start();
void status_line_stop();
void status_line_draw(int kind);
void status_tab(int column);

void status_line_reset();

}  // namespace kit
