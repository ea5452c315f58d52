// ANSI colours for the caller, with repeats suppressed, and cursor control.
#pragma once

#include <string>
#include <string_view>

#include "machine/core/short_string.h"

namespace kit {

// The built-in table's size: black to white and the normal colour.
constexpr int kColours = 9;

// The colours' state, with its start values: the built-in table.
struct Colours {
  machine::ShortString<8> colour_table[kColours] = {"0",    "1;31", "1;32", "1;33", "1;34",
                                                    "1;35", "1;36", "1;37", "0"};
  machine::ShortString<8> last_colour = "none";
};
extern Colours colours;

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
void position_cursor(int column, int row);
void clear_screen();
void load_colour_file(std::string_view name);

void colour_reset();

}  // namespace kit
