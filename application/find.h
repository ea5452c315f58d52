// Finding a board by a text in its two lines: the main menu's F, for a sysop
// who turns it on with FIND=ON.
#pragma once

namespace app {

extern bool& find_on;  // setting FIND

// The find: asks for a text and shows every board whose line_1 or line_2
// holds it, letters in any case, in the order of the listing file.
void find_board();

void find_reset();

}  // namespace app
