// The sysop's status line on rows 24 and 25 of the local screen.
#pragma once

namespace kit {

extern bool& status_line_shown;

void status_line_start();
void status_line_stop();
void status_line_draw(int kind);
void status_tab(int column);

void status_line_reset();

}  // namespace kit
