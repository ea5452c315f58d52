// What an ANSI console driver does with DOS standard output, into the video
// page: SGR colours, cursor moves, save/restore, clear screen, erase line.
// Nothing written here ever reaches the real terminal as an escape sequence.
#pragma once

#include <string_view>

namespace machine {

// Interprets bytes at the cursor; text scrolls within rows 1..window_bottom
// (1-based). A bell sounds the console's bell.
void ansi_write(std::string_view bytes, int window_bottom);

// Current attribute of the console (SGR state).
int ansi_attribute();

void ansi_reset();

}  // namespace machine
