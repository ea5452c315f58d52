// ringindex's screen: colour and cursor positioning through ANSI sequences on
// a terminal, plain text (no escape sequences) otherwise, so that a redirected
// run gives a clean log. Answers are read from the input stream either way.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace indexer {

// Foreground colours of the PC text palette used by ringindex.
inline constexpr int colour_cyan = 3;
inline constexpr int colour_light_red = 12;
inline constexpr int colour_yellow = 14;
inline constexpr int colour_white = 15;

void screen_start(std::FILE* out, std::FILE* in, bool ansi);
// Flushes, and on a terminal restores the terminal's own colours.
void screen_finish();
void screen_reset();

void screen_clear_screen();
// Column and row count from 1.
void screen_go_to(int column, int row);
// On a black background.
void screen_set_colour(int foreground);
void screen_write(std::string_view text);
void screen_new_line();
// Ends the current line unless the cursor is already at a line start.
void screen_end_line();

// One answer line, of at most `capacity` + 1 characters, so that the caller
// knows a longer one; the rest of the line is read and dropped. End of input
// gives an empty answer.
std::string screen_read_line(std::size_t capacity);

}  // namespace indexer
