// Finding a board by a text in its two lines: the main menu's F, for a sysop
// who turns it on with FIND=ON.
#pragma once

namespace app {

extern bool find_on;  // setting FIND

void find_reset();

}  // namespace app
