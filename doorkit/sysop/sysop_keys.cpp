// The sysop's extended keys: host flags, chat, shell, capture, input from a
// file, time adjustment, macros and log-off. None of them reaches the caller.
#include "doorkit/sysop/sysop_keys.h"

#include <string>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/display_file.h"
#include "doorkit/caller_io/key_input.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/door.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/node_status.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/timing/time_limits.h"
#include "machine/dos/process.h"
#include "machine/line/serial.h"
#include "machine/pc/keyboard.h"
#include "machine/term/console.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace kit {

SysopKeys sysop_keys;

namespace {

void toggle_sysop_flag(char letter) {
  std::uint8_t& flag = pcboard_sys_state.pcboard_sys.bytes[sys_field::sysop_flag];
  flag = flag == static_cast<std::uint8_t>(letter) ? ' ' : static_cast<std::uint8_t>(letter);
}

void show_memory() {
  platform::local_write_line(std::to_string(machine::stack_in_use()) + "/" +
                             std::to_string(machine::heap_free_bytes()));
}

// Holds what the screen shows until the sysop presses a key: the menu redraw
// that interrupt_output brings about would wipe it at once. The caller's keys
// wait meanwhile; a hang-up or the end of the caller's time ends the hold.
void hold_for_sysop() {
  constexpr std::string_view hint = "(Any key returns to the caller) ";
  platform::local_write(hint);
  while (!platform::local_key_pressed()) {
    check_time_limit();
    if ((!pcboard_sys_state.local_connect && !com_carrier()) || machine::serial_hangup_seen()) check_carrier();
    if (time_limits.logoff_pending) break;
    yield_time();
  }
  // A function key is not swallowed: it acts once the list has gone.
  if (!time_limits.logoff_pending && platform::local_read_key() == 0)
    machine::keyboard_push(machine::Key{0, platform::local_read_key()});
  platform::local_write("\r" + std::string(hint.size(), ' ') + "\r");
}

void sysop_macro(int n) {
  output.type_ahead = pcboard_dat.sysop_macros[n - 1];
  output.type_ahead.push_back('\r');
}

}  // namespace

void sysop_key(std::uint8_t scan_code) {
  switch (scan_code) {
    case 0x17: input_from_file(); break;
    case 0x19: sysop_keys.printer_echo = !sysop_keys.printer_echo; break;
    case 0x21:
      if (sysop_keys.capture_on)
        close_capture();
      else
        open_capture();
      break;
    case 0x2D: toggle_sysop_flag('X'); break;
    case 0x30: show_memory(); break;
    case 0x31: toggle_sysop_flag('N'); break;
    case 0x32:
      if (node_status()) hold_for_sysop();
      interrupt_output();
      break;
    case 0x3D: sys_toggle_flag(sys_field::printer_flag); break;
    case 0x3E: sys_toggle_flag(sys_field::page_bell_flag); break;
    case 0x3F: dos_shell(); break;
    case 0x41: sys_toggle_flag(sys_field::caller_alarm_flag); break;
    case 0x42:
      time_limits.logoff_pending = true;
      new_line();
      log_message("Automatic Disconnect Completed!", true);
      break;
    case 0x43: sys_toggle_flag(sys_field::display_flag); break;
    case 0x44:
      sysop_chat();
      interrupt_output();
      break;
    case 0x48: add_credit(300); break;
    case 0x50: add_credit(-300); break;
    default:
      if (scan_code >= 0x54 && scan_code <= 0x5D) sysop_macro(scan_code - 0x53);
      break;
  }
  int kind = 0;
  if (scan_code == 0x47) kind = 1;
  if (scan_code == 0x49) kind = 2;
  if (scan_code == 0x51) kind = 3;
  status_line_draw(kind);
}

void open_capture() {
  platform::assign_buffered(sysop_keys.capture_file, environment.capture_file_name);
  sysop_keys.capture_on = platform::text_append(sysop_keys.capture_file, true) == 0;
}

void close_capture() {
  if (!sysop_keys.capture_on) return;
  platform::text_close(sysop_keys.capture_file);
  sysop_keys.capture_on = false;
}

void capture_write(std::string_view text) {
  if (sysop_keys.capture_on) platform::text_write(sysop_keys.capture_file, text);
}

void sysop_chat() {
  if (sysop_keys.chat_active) return;
  sysop_keys.chat_active = true;
  sys_set_flag(sys_field::display_flag, true);
  new_line();
  new_line();
  platform::local_write("Press (ESC) to exit chat mode.  ");
  log_message("Sysop CHAT active at " + time_text(), true);
  display_file("ZELCHAT");

  std::uint8_t previous = '?';
  for (;;) {
    set_activity('7');
    // Keys waiting in type_ahead were typed at the local keyboard while
    // output ran; get_key leaves key_from_caller as the last wait set it.
    bool stuffed = !output.type_ahead.empty();
    std::uint8_t key = get_key();
    bool from_caller = key_input.key_from_caller && !stuffed;
    if (key == carrier_lost_char) break;  // the caller is gone or must go: nothing more to show
    display_text(from_caller ? colour_white() : colour_green());
    int column = platform::screen_column();
    switch (key) {
      case 10:
      case 26:
      case 27:
      case no_key_char: break;
      case ' ':
        if (column > 78)
          new_line();
        else
          display_char(' ');
        break;
      case 8:
      case 127:
        if (column > 1) display_text("\b \b");
        break;
      case 13: new_line(); break;
      default:
        if (column > 78 || (previous == ' ' && column > 68)) new_line();
        display_char(static_cast<char>(key));
        break;
    }
    previous = key;
    if (key == 27 && !from_caller) break;
  }
  new_line();
  log_message("Sysop CHAT ended at " + time_text(), true);
  display_text(colour_default());
  sysop_keys.chat_active = false;
}

void dos_shell() {
  platform::screen_clear();
  new_line();
  new_line();
  log_message("Sysop exited to DOS at " + time_text(), true);
  com_drain();
  platform::local_write_line();
  platform::local_write_line("Type EXIT to return to " + door.program_name.str());
  // The shell runs only on the sysop's own terminal, never on the caller's
  // line; without one it is a shell that cannot be started.
  if (machine::console().interactive()) machine::run_program(machine::sysop_shell(environment.comspec), "");
  int error = machine::change_directory(door.home_directory);
  if (error != 0) throw machine::RunError{error, "change directory to " + door.home_directory.str()};
  platform::screen_clear();
  output.line_counter = 1;
  new_line();
  new_line();
  log_message("Sysop back from DOS at " + time_text(), true);
  interrupt_output();
}

void input_from_file() {
  if (sysop_keys.input_file_active) {
    input_file_close();
    return;
  }
  new_line();
  allow_all_keys();
  // The file is read on the caller's behalf, so only the sysop names it.
  sysop_keys.local_keys_only = true;
  pause_prompt("Input from what file:", "(Enter)=none? ");
  sysop_keys.local_keys_only = false;
  if (line_input.command_line.empty()) return;
  platform::assign_buffered(sysop_keys.input_file, line_input.command_line);
  sysop_keys.input_file_active = platform::text_reset(sysop_keys.input_file) == 0;
  line_input.command_line.clear();
}

bool input_file_at_end() { return platform::text_eof(sysop_keys.input_file); }

std::uint8_t input_file_read_char() {
  int c = platform::text_read_char(sysop_keys.input_file);
  return static_cast<std::uint8_t>(c < 0 ? 26 : c);
}

void input_file_close() {
  if (sysop_keys.input_file_active) platform::text_close(sysop_keys.input_file);
  sysop_keys.input_file_active = false;
}

void sysop_keys_reset() {
  if (sysop_keys.capture_on) platform::text_close(sysop_keys.capture_file);
  if (sysop_keys.input_file_active) platform::text_close(sysop_keys.input_file);
  sysop_keys = {};
}

}  // namespace kit
