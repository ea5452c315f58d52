// Door start and stop: from the command line to a working door, and back to
// the host in a fixed order.
#include "doorkit/host/door.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorkit/comm/serial_port.h"
#include "doorkit/console/key_input.h"
#include "doorkit/console/line_input.h"
#include "doorkit/host/caller_line.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/console_offer.h"
#include "doorkit/sysop/node_status.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "machine/console.h"
#include "machine/line/serial.h"
#include "machine/process.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace kit {

namespace {

// The door's own state, with its start values.
struct Door {
  machine::ShortString<20> program_name = "Morvane";
  bool local_mode = false;
  machine::ShortString<255> home_directory;
  // The usage lines go to the local screen, which is gone once the sysop's
  // terminal is handed back; they are repeated on standard error at exit so a
  // sysop who typed the command in a shell still sees them. Not when the caller
  // is on standard input and output: the caller has no use for them.
  bool usage_due_at_exit = false;
};
Door door_state;

}  // namespace

machine::ShortString<20>& program_name = door_state.program_name;
bool& local_mode = door_state.local_mode;
machine::ShortString<255>& home_directory = door_state.home_directory;

namespace {

constexpr std::string_view kUsageLines[] = {
    "",
    "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]",
    "Example: tarvel tarvel.cnf c:\\pcb2 LOCAL",
};

void usage_at_exit() {
  if (!door_state.usage_due_at_exit || stderr_reaches_caller()) return;
  for (std::string_view line : kUsageLines)
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

void show_usage() {
  std::string text;
  for (std::string_view line : kUsageLines) {
    platform::local_write_line(line);
    text += std::string(line) + "\n";
  }
  fatal_shows_usage(text);
  static bool registered = false;
  if (!registered) registered = std::atexit(usage_at_exit) == 0;
  door_state.usage_due_at_exit = true;
}

// LOCAL runs use the first record of the USERS file, the sysop's.
constexpr std::int16_t kSysopRecord = 1;

}  // namespace

void door_start() {
  program_name = "Tarvel";
  install_break_handling();
  if (parameters.size() < 2) {
    show_usage();
    fatal_message(" Invalid command parameters");
  }
  local_mode = parameters.back() == "LOCAL";
  // A LOCAL run has no caller: the terminal is the sysop's from the start.
  if (local_mode) machine::console_decide(true);
  find_drop_file();
  if (local_mode) {
    local_login();
  } else if (drop_file_kind != DropKind::none) {
    read_drop_file();
    read_kit_config();
  } else {
    read_pcboard_sys();
    read_pcboard_dat();
    read_kit_config();
    load_user();
  }
  platform::screen_attr_normal();
  choose_caller_line();
  com_open();
  check_carrier();
  status_line_start();
  offer_console();
  build_door_file_names();
  if (env_flag_on("ZELDEBUG")) open_capture();
  command_line.clear();
  input_text.clear();
  if (capture_on)
    capture_write(date_text() + " " + time_text() + " (" + baud_text.str() + ") " + user_name.str() + "\r\n");
  check_event(false);
}

void local_login() {
  run_mode = 'K';
  home_directory = machine::current_directory();
  baud_text = "Local";
  user_name = "SYSOP";
  first_name = "SYSOP";

  sys_set_text(sys_field::logon_time, 5, time_text());
  sys_set_flag(sys_field::caller_alarm_flag, true);
  sys_set_word(sys_field::user_record_number, kSysopRecord);
  sys_set_word(sys_field::credit_minutes, 0);
  graphics_mode = false;
  sys_set_word(sys_field::logon_minute, minute_of_day());
  sys_set_word(sys_field::time_allowed, 120);
  sys_set_word(sys_field::conference_minutes, 0);
  sys_set_word(sys_field::prior_minutes, 0);
  pcboard_sys.bytes[sys_field::conference] = user_record[user_field::last_conference];
  pcboard_sys.bytes[sys_field::graphics_code] = 'N';

  if (drop_file_kind != DropKind::none) {
    drop_file_local_defaults();
  } else {
    read_pcboard_dat();
    load_user();
  }
  if (local_graphics_default) {
    graphics_mode = true;
    pcboard_sys.bytes[sys_field::graphics_code] = 'Y';
  }
}

void read_kit_config() {
  home_directory = machine::current_directory();
  bios_comm = true;
  local_echo = true;
  if (config_file_name == "NONE") return;

  platform::BufferedText config;
  platform::assign_buffered(config, config_file_name);
  if (platform::text_reset(config) != 0) cant_open();
  std::string first = upper_case(platform::text_read_line(config, 255));
  platform::text_close(config);

  comm_method = first.empty() ? ' ' : first[0];
  // A sysop at the host's own keyboard has no port to drive.
  if (local_connect) return;
  if (comm_method == 'I' || comm_method == 'H') bios_comm = false;
  if (comm_method == 'P') local_echo = false;
}

void door_stop() {
  if (!local_mode && logoff_pending) {
    exit_report();
    hang_up();
    if (event_ran || off_hook_every_logoff) go_off_hook();
  }
  // A drop-file host keeps its own user base and takes the caller back when
  // the door exits: nothing is written back.
  const bool host_files = drop_file_kind == DropKind::none;
  if (host_files) save_user();
  if (local_mode)
    status_line_stop();
  else if (host_files && logoff_pending)
    clear_pcboard_sys();
  else if (host_files)
    write_pcboard_sys();
  com_close();
  if (capture_on) close_capture();
  node_record_remove();
  throw machine::ProgramExit{0};
}

void door_reset() { door_state = {}; }

}  // namespace kit
