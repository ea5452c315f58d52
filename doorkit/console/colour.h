// ANSI colours for the caller, with repeats suppressed, and cursor control.
#pragma once

#include <string>
#include <string_view>

#include "machine/core/short_string.h"

namespace kit {

// Offers colour in two forms: calls that return a string for the caller to place in its own text,
// and display_in_ calls that take the text and send it out themselves.
extern machine::ShortString<8> (&colour_table)[9];
extern machine::ShortString<8>& last_colour;

std::string colour_code(int index);
std::string colour_red();
std::string colour_green();
std::string colour_yellow();
std::string colour_blue();
std::string colour_magenta();
std::string colour_cyan();
std::string colour_white();
std::string colour_default();
void display_in_red(std::string_view text);
void display_in_green(std::string_view text);
void display_in_yellow(std::string_view text);
void display_in_magenta(std::string_view text);
void display_in_cyan(std::string_view text);
void display_in_white(std::string_view text);
void reset_colour();
// Column comes before row, the reverse of the order in the ANSI cursor sequence.
void position_cursor(int column, int row);
void clear_screen();
void load_colour_file(std::string_view name);

void colour_reset();

}  // namespace kit
