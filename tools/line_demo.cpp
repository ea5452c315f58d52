// Tries the caller console by hand in a real terminal, as a LOCAL door run:
// a coloured prompt, a line typed with the editing keys (Backspace, Del, Tab,
// ESC, F-keys as sysop keys), then a long text paged with "More:".
//
//   line_demo [lines]   (default 60)
#include <cstdlib>
#include <string>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/fatal.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/timing/time_limits.h"
#include "machine/term/console.h"
#include "platform/screen.h"
#include "tools/host_stand_in.h"

namespace {

int lines_to_page = 60;

// What local_login gives a LOCAL run, without the host files.
void local_caller() {
  tools::start_local_run("line_demo");
  kit::sys_set_flag(kit::sys_field::caller_alarm_flag, true);
  kit::pcboard_sys_state.graphics_mode = true;
  kit::user_state.user_record[kit::user_field::page_length] = 23;
}

void demo(int, const char* const*) {
  local_caller();
  kit::status_line_start();
  kit::clear_screen();
  kit::display_in_cyan("Line editor: Backspace and Del rub out, Tab goes to the next 8th column,");
  kit::new_line();
  kit::display_in_cyan("ESC erases the line, Ctrl keys are refused, Enter ends the line.");
  kit::new_line();
  kit::display_in_cyan("Words are taken one by one; a line ending in \" NS\" pages without pauses.");
  kit::new_line();
  kit::display_in_cyan("F-keys are the sysop's: Home, PgUp, PgDn change the status line.");
  kit::new_line();
  kit::new_line();
  kit::prompt_line("Type a line:", "(Enter)=done? ");
  kit::display_in_white("You typed: ");
  kit::display_in_green(kit::line_input.command_line);
  kit::new_line();
  for (kit::next_command(); !kit::line_input.input_text.empty(); kit::next_command()) {
    kit::display_in_white("  word: ");
    kit::display_in_yellow(kit::line_input.input_text);
    kit::new_line();
  }
  kit::new_line();
  for (int i = 1; i <= lines_to_page; ++i) {
    if (kit::more_check()) break;
    kit::display_in_magenta("Line " + std::to_string(i) + " of " + std::to_string(lines_to_page));
    kit::display_text(kit::colour_default());
    kit::display_line(" of a long text paged by the More prompt.");
  }
  kit::press_enter();
  kit::reset_colour();
  kit::status_line_stop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) lines_to_page = std::atoi(argv[1]);
  if (lines_to_page <= 0) lines_to_page = 60;
  machine::console_start(false);
  platform::screen_start();
  int code = kit::run_with_exit_trap(demo, argc, argv);
  machine::console_stop();
  return code;
}
