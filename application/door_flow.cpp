// The door's main line: start-up, the title screen, the main menu and the
// goodbye.
#include "application/door_flow.h"

#include <array>
#include <string>

#include "application/connect.h"
#include "application/find.h"
#include "application/lookup.h"
#include "application/settings.h"
#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/caller_io/terminal_probe.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/node_status.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "platform/dos_file.h"

namespace app {

DoorFlow door_flow;

namespace {

// The four credit lines of the title screen, top to bottom.
constexpr std::array<std::string_view, 4> kCredits = {
    "The Ringvale directory of bulletin-board systems",
    "Find the boards that are a local call for you, by telephone area code",
    "Choose S and type an area code, or I for the boards outside the area codes",
    "At a More prompt, N stops the listing and NS shows the rest without pausing",
};

// The goodbye's pause: what counting to 30,000 took on a PC of the time.
constexpr std::int32_t kClosingPauseMs = 40;

// A line of the title screen or the closing: centred, in the given colour.
void centred_line(const std::string& colour, std::string_view text) {
  kit::display_line(colour + centre_text(text, kCentreWidth));
}

// The goodbye, then the end of the door run.
[[noreturn]] void closing() {
  title_screen();
  centred_line(kit::colour_blue(), "Thank you for using");
  kit::new_line();
  centred_line(kit::colour_white(), "Ringvale ");
  // Nobody is left to read the goodbye of a caller who is being logged off.
  if (!kit::time_limits.logoff_pending) kit::delay_ms(kClosingPauseMs);
  kit::door_stop();
}

}  // namespace

std::string centre_text(std::string_view text, int width) {
  if (width < 0) width = 0;
  auto w = static_cast<std::size_t>(width);
  if (text.size() > w) text = text.substr(0, w);
  std::size_t missing = w - text.size();
  std::size_t front = missing / 2;
  std::string out(front, ' ');
  out.append(text);
  out.append(missing - front, ' ');
  return out;
}

void menu_choice(std::string (*letter_colour)(), std::string_view letter, std::string_view description) {
  std::string text = kit::colour_white();
  text.append(kIndent).append("Enter ");
  text += letter_colour();
  text.append(letter);
  text += kit::colour_white();
  text.append(description);
  kit::display_line(text);
}

void read_configuration() {
  platform::BufferedText file;
  platform::assign_buffered(file, kit::environment.config_file_name);
  // The application cannot run without its listing file name: a missing
  // configuration file is a run-time error (2, file not found); a file that
  // exists but is refused has had its DOS error shown by the file layer.
  if (platform::text_reset(file) != 0) {
    std::string reason = kit::open_problem(kit::environment.config_file_name);
    kit::fatal_names_file(kit::environment.config_file_name, reason.empty() ? "cannot be opened" : reason);
    throw kit::RunError{2, kit::environment.config_file_name.str()};
  }
  kit::ShortString<255>* lines[6] = {
      &door_flow.comm_line, &door_flow.listing_heading, nullptr, nullptr, nullptr, &door_flow.listing_file_name};
  int present = 0;
  for (auto* line : lines) {
    bool at_end = platform::text_eof(file);
    std::string text = at_end ? std::string() : platform::text_read_line(file, 255);
    if (!at_end) ++present;
    if (line != nullptr) *line = text;
  }
  read_settings(file, 7);
  platform::text_close(file);
  // Without line 6 there is no listing file to open: found now, not at the
  // caller's first lookup. The error is the one that lookup would have had.
  if (present < 6) {
    kit::fatal_names_file(kit::environment.config_file_name,
                          "only " + std::to_string(present) + " of 6 lines, line 6 (the listing file) missing");
    throw kit::RunError{2, kit::environment.config_file_name.str()};
  }
}

void title_screen() {
  kit::clear_screen();
  centred_line(kit::colour_green(), kCredits[0]);
  centred_line(kit::colour_white(), kCredits[1]);
  centred_line(kit::colour_yellow(), kCredits[2]);
  kit::new_line();
  centred_line(kit::colour_green(), kCredits[3]);
  kit::new_line();
  centred_line(kit::colour_red(), "Ringvale");
  kit::new_line();
}

namespace {

// What a caller who typed `choice` at the menu is doing, for the other
// nodes' Alt-M.
std::string_view choice_activity(std::string_view choice) {
  if (choice == "D") return "reading the area-code summaries";
  if (choice == "H") return "reading the help screen";
  if (choice == "S") return "looking up an area code";
  if (choice == "I") return "listing the international boards";
  if (find_state.find_on && choice == "F") return "finding a board";
  if (connect_state.connect_on && choice == "C") return "connecting to a board";
  return "at the main menu";
}

}  // namespace

void main_menu() {
  for (;;) {
    std::string heading = kit::colour_cyan();
    heading.append(kIndent).append("Select one of the following");
    kit::display_line(heading);
    kit::new_line();
    menu_choice(kit::colour_red, "D", " to display Area Codes");
    menu_choice(kit::colour_red, "H", " to display the help file");
    menu_choice(kit::colour_red, "I", " to select International Boards");
    menu_choice(kit::colour_red, "S", " to select Area Code");
    if (find_state.find_on) menu_choice(kit::colour_red, "F", " to find a board by name or place");
    if (connect_state.connect_on) menu_choice(kit::colour_red, "C", " to connect to a board");
    kit::new_line();
    menu_choice(kit::colour_red, "Q", " to return to the Board");
    std::string prompt = kit::colour_yellow();
    prompt.append(kIndent).append("Enter your choice ");
    kit::display_text(prompt);

    kit::node_activity("at the main menu");
    kit::input_line();
    kit::next_command();
    if (kit::time_limits.logoff_pending) return;
    if (kit::line_input.input_text.empty()) {
      title_screen();
      continue;
    }
    if (kit::line_input.input_text == "Q" || kit::line_input.input_text == "q") return;
    kit::node_activity(choice_activity(kit::line_input.input_text));
    // Each test sees input_text as the previous action left it: an S lookup
    // answered with I goes on to the international listing.
    if (kit::line_input.input_text == "D") area_code_display();
    if (kit::line_input.input_text == "H") show_help();
    if (kit::line_input.input_text == "S") area_code_lookup();
    if (kit::line_input.input_text == "I") area_code_lookup();
    if (find_state.find_on && kit::line_input.input_text == "F") find_board();
    if (connect_state.connect_on && kit::line_input.input_text == "C") connect_board();
    title_screen();
  }
}

void door_main(int argc, const char* const* argv) {
  kit::helpers_reset();
  kit::init_environment(argc, argv);
  // The kit's own start: empty serial rings, no capture.
  kit::serial_port_reset();
  kit::sysop_keys.capture_on = false;

  read_settings_early();
  kit::door_start();
  kit::load_colour_file("Zelcolor");
  kit::clear_screen();
  read_configuration();
  kit::learn_caller_terminal();
  load_index();
  check_listing_file();
  kit::pcboard_sys_state.graphics_mode = true;
  title_screen();
  show_setting_faults();
  kit::new_line();
  main_menu();
  closing();
}

void door_flow_reset() { door_flow = {}; }

}  // namespace app
