// Door start and stop: from the command line to a working door, and back to
// the host in a fixed order.
#include "doorkit/host/door.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorkit/caller_io/key_input.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/comm/serial_port.h"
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
#include "machine/dos/process.h"
#include "machine/line/serial.h"
#include "machine/term/console.h"
#include "machine/term/console_socket.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace kit {

// Takes the door from its parameters to an open caller line and back to the host. door_start picks
// one of three sources for the caller (LOCAL defaults, a drop file or the PCBoard files), and each
// fills the same shared host state before the line is chosen and the port opened. door_stop reads
// the same local_mode and drop_file_kind to decide what is written back, then closes the port and
// leaves by an exception.
Door door;

namespace {

constexpr std::string_view kUsageLines[] = {
    "",
    "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]",
    "Example: tarvel tarvel.cnf c:\\pcb2 LOCAL",
};

void usage_at_exit() {
  // Tested at exit, not at registration: the answer about standard error can change once the line
  // is chosen, and door_reset clears the flag.
  if (!door.usage_due_at_exit || stderr_reaches_caller()) return;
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
  // atexit runs a handler once for each registration, so the static keeps the usage from printing
  // twice. A failed registration leaves it false and is tried again on the next call.
  if (!registered) registered = std::atexit(usage_at_exit) == 0;
  door.usage_due_at_exit = true;
}

// LOCAL runs use the first record of the USERS file, the sysop's.
constexpr std::int16_t kSysopRecord = 1;

}  // namespace

void door_program_start() {
  machine::console_defer();
  machine::serial_watch_hangup();
  platform::screen_start();
}

void door_program_end(std::string_view ending) {
  machine::console_socket_close(ending);
  machine::console_stop();
}

void door_start() {
  door.program_name = "Tarvel";
  install_break_handling();
  if (environment.parameters.size() < 2) {
    show_usage();
    fatal_message(" Invalid command parameters");
  }
  // The count check above guarantees a last element. The comparison is exact as to case.
  door.local_mode = environment.parameters.back() == "LOCAL";
  // A LOCAL run has no caller: the terminal is the sysop's from the start.
  if (door.local_mode) machine::console_decide(true);
  // Must come before the branches below: it sets drop_file_kind, which local_login,
  // choose_caller_line and door_stop also read.
  find_drop_file();
  if (door.local_mode) {
    local_login();
  } else if (drop_file.drop_file_kind != DropKind::none) {
    // Goes before read_kit_config because it sets local_connect, which that function tests before
    // it acts on the comm method.
    read_drop_file();
    read_kit_config();
  } else {
    read_pcboard_sys();
    read_pcboard_dat();
    read_kit_config();
    load_user();
  }
  platform::screen_attr_normal();
  // Needs the caller data read above and must precede com_open, as it binds the line to the port.
  // Binding also clears local_connect: a DOOR32.SYS caller of comm type 0 counts as local while
  // the config is read, and no longer does from here on.
  choose_caller_line();
  com_open();
  check_carrier();
  status_line_start();
  offer_console();
  build_door_file_names();
  if (env_flag_on("ZELDEBUG")) open_capture();
  line_input.command_line.clear();
  line_input.input_text.clear();
  if (sysop_keys.capture_on)
    capture_write(date_text() + " " + time_text() + " (" + pcboard_sys_state.baud_text.str() + ") " +
                  user_state.user_name.str() + "\r\n");
  check_event(false);
}

void local_login() {
  environment.run_mode = 'K';
  door.home_directory = machine::current_directory();
  pcboard_sys_state.baud_text = "Local";
  user_state.user_name = "SYSOP";
  pcboard_sys_state.first_name = "SYSOP";

  sys_set_text(sys_field::logon_time, 5, time_text());
  sys_set_flag(sys_field::caller_alarm_flag, true);
  sys_set_word(sys_field::user_record_number, kSysopRecord);
  sys_set_word(sys_field::credit_minutes, 0);
  pcboard_sys_state.graphics_mode = false;
  sys_set_word(sys_field::logon_minute, minute_of_day());
  sys_set_word(sys_field::time_allowed, 120);
  sys_set_word(sys_field::conference_minutes, 0);
  sys_set_word(sys_field::prior_minutes, 0);
  pcboard_sys_state.pcboard_sys.bytes[sys_field::conference] = user_state.user_record[user_field::last_conference];
  pcboard_sys_state.pcboard_sys.bytes[sys_field::graphics_code] = 'N';

  if (drop_file.drop_file_kind != DropKind::none) {
    drop_file_local_defaults();
  } else {
    read_pcboard_dat();
    load_user();
  }
  // Tested last, so that it overrides the false and 'N' set earlier. The flag and the code are
  // changed together to keep them in agreement.
  if (pcboard_dat.local_graphics_default) {
    pcboard_sys_state.graphics_mode = true;
    pcboard_sys_state.pcboard_sys.bytes[sys_field::graphics_code] = 'Y';
  }
}

void read_kit_config() {
  door.home_directory = machine::current_directory();
  // Set before the early returns, so a config name of NONE or a local connection leaves both on.
  comm.bios_comm = true;
  comm.local_echo = true;
  if (environment.config_file_name == "NONE") return;

  platform::BufferedText config;
  platform::assign_buffered(config, environment.config_file_name);
  if (platform::text_reset(config) != 0) cant_open();
  std::string first = upper_case(platform::text_read_line(config, 255));
  platform::text_close(config);

  // Only the first character of the first line counts, in capitals: "irq" gives 'I' and turns
  // bios_comm off, while an empty line gives a blank and changes neither setting.
  comm.comm_method = first.empty() ? ' ' : first[0];
  // A sysop at the host's own keyboard has no port to drive.
  if (pcboard_sys_state.local_connect) return;
  if (comm.comm_method == 'I' || comm.comm_method == 'H') comm.bios_comm = false;
  if (comm.comm_method == 'P') comm.local_echo = false;
}

void door_stop() {
  // The report and the hang-up come while the port is still open; com_close follows further down.
  if (!door.local_mode && time_limits.logoff_pending) {
    exit_report();
    hang_up();
    if (exit_state.event_ran || pcboard_dat.off_hook_every_logoff) go_off_hook();
  }
  // A drop-file host keeps its own user base and takes the caller back when
  // the door exits: nothing is written back.
  const bool host_files = drop_file.drop_file_kind == DropKind::none;
  if (host_files) save_user();
  // A remote drop-file caller matches none of the three branches, so PCBOARD.SYS is neither
  // cleared nor written.
  if (door.local_mode)
    status_line_stop();
  else if (host_files && time_limits.logoff_pending)
    clear_pcboard_sys();
  else if (host_files)
    write_pcboard_sys();
  com_close();
  if (sysop_keys.capture_on) close_capture();
  node_record_remove();
  // Unwinds the stack, so destructors in the calling functions run. A catch-all handler on the way
  // up that does not rethrow would keep the door from ending.
  throw machine::ProgramExit{0};
}

// Also drops usage_due_at_exit, which silences an exit handler already registered.
void door_reset() { door = {}; }

}  // namespace kit
