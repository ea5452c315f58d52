// The door's main line: start-up, title screen, main menu, closing.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/support/helpers.h"

namespace app {

// The width screen lines are centred in, and the indent of every menu line.
constexpr int kCentreWidth = 79;
constexpr std::string_view kIndent = "                    ";

// The door's configuration lines, with their start values.
struct DoorFlow {
  kit::ShortString<255> listing_heading;    // configuration line 2
  kit::ShortString<255> listing_file_name;  // configuration line 6
  // Line 1 picks the kit's serial method at door start; the application only
  // keeps it.
  kit::ShortString<255> comm_line;
};
extern DoorFlow door_flow;

std::string centre_text(std::string_view text, int width);
// One line of a menu: "Enter " in white after the indent, the letter in its
// colour (asked for in its turn, as repeats are suppressed), the
// description in white.
void menu_choice(std::string (*letter_colour)(), std::string_view letter, std::string_view description);
void read_configuration();
void title_screen();
void main_menu();
// The whole program after the machine is started; ends by throwing
// kit::ProgramExit.
[[noreturn]] void door_main(int argc, const char* const* argv);

void door_flow_reset();

}  // namespace app
