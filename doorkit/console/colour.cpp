// Stub: replaced by colours.
#include "doorkit/console/colour.h"

#include "doorkit/console/output.h"

namespace kit {
// Supplies the colour interface without colours: each colour string comes back empty, and the
// display_in_ calls hand their text unchanged to display_text. Cursor moves, clearing, resets and
// loading a colour file do nothing, so the table keeps its start values and last_colour stays
// "none".
machine::ShortString<8> colour_table[9];
machine::ShortString<8> last_colour = "none";
// The argument is ignored. The callers below ask for 1 to 8, and 8 is the last index of the
// nine-entry table.
std::string colour_code(int) { return {}; }
std::string colour_red() { return colour_code(1); }
std::string colour_green() { return colour_code(2); }
std::string colour_yellow() { return colour_code(3); }
std::string colour_blue() { return colour_code(4); }
std::string colour_magenta() { return colour_code(5); }
std::string colour_cyan() { return colour_code(6); }
std::string colour_white() { return colour_code(7); }
std::string colour_default() { return colour_code(8); }
void display_in_red(std::string_view t) { display_text(t); }
void display_in_green(std::string_view t) { display_text(t); }
void display_in_yellow(std::string_view t) { display_text(t); }
void display_in_magenta(std::string_view t) { display_text(t); }
void display_in_cyan(std::string_view t) { display_text(t); }
void display_in_white(std::string_view t) { display_text(t); }
void reset_colour() {}
void position_cursor(int, int) {}
void clear_screen() {}
void load_colour_file(std::string_view) {}
void colour_reset() {}
}  // namespace kit
