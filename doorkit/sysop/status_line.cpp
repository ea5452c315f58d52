// Stub: replaced by the status line.
#include "doorkit/sysop/status_line.h"

namespace kit {
bool status_line_shown = false;
void status_line_start() {}
void status_line_stop() {}
void status_line_draw(int) {}
void status_tab(int) {}
void status_line_reset() { status_line_shown = false; }
}  // namespace kit
