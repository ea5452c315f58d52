// ANSI colours for the caller from a small table of SGR parameter texts. A
// colour already in force is not sent again (it costs bytes on slow lines);
// a caller without ANSI graphics gets no colour at all.
#include "doorkit/caller_io/colour.h"

#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/helpers.h"
#include "platform/dos_file.h"

namespace kit {

namespace {

void display_in(int index, std::string_view text) {
  machine::ShortString<255> whole = colour_code(index);
  whole.append(text);
  display_text(whole);
}

}  // namespace

Colours colours;

std::string colour_code(int index) {
  if (index < 0 || index >= kColours || !pcboard_sys_state.graphics_mode) {
    // Nothing was sent, so the next colour after graphics comes on is sent.
    if (!pcboard_sys_state.graphics_mode) colours.last_colour.clear();
    return {};
  }
  machine::ShortString<20> candidate = "\x1b[";
  candidate.append(colours.colour_table[index]);
  candidate.append("m");
  if (colours.last_colour == candidate.view()) return {};
  // A text longer than 8 is kept cut, so it never matches and is always sent.
  colours.last_colour = candidate;
  return candidate.str();
}

std::string colour_red() { return colour_code(1); }
std::string colour_green() { return colour_code(2); }
std::string colour_yellow() { return colour_code(3); }
std::string colour_blue() { return colour_code(4); }
std::string colour_magenta() { return colour_code(5); }
std::string colour_cyan() { return colour_code(6); }
std::string colour_white() { return colour_code(7); }
std::string colour_default() { return colour_code(8); }

void display_in_red(std::string_view text) { display_in(1, text); }
void display_in_green(std::string_view text) { display_in(2, text); }
void display_in_yellow(std::string_view text) { display_in(3, text); }
void display_in_magenta(std::string_view text) { display_in(5, text); }
void display_in_cyan(std::string_view text) { display_in(6, text); }
void display_in_white(std::string_view text) { display_in(7, text); }

void reset_colour() { display_text(colour_code(0)); }

void position_cursor(int column, int row) {
  display_text("\x1b[" + int_text(static_cast<std::int16_t>(row)) + ";" +
               int_text(static_cast<std::int16_t>(column)) + "f");
}

void clear_screen() { display_text("\x1b[2J"); }

void load_colour_file(std::string_view name) {
  machine::ShortString<65> file_name = name;
  if (!platform::file_exists(file_name)) return;
  platform::BufferedText file;
  platform::assign_buffered(file, file_name);
  if (platform::text_reset(file) != 0) return;
  platform::text_read_line(file);  // line 1 is free text
  // A line missing because the file ended gives an empty entry.
  for (int i = 1; i < kColours; ++i)
    colours.colour_table[i] = platform::text_read_line(file, colours.colour_table[i].capacity);
  platform::text_close(file);
}

void colour_reset() { colours = {}; }

}  // namespace kit
