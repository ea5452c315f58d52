// Caller output: one path for every text the caller sees, mirrored on the
// sysop's screen, the capture file and the printer. Before each text the local
// keyboard is looked at once, so the sysop's keys act during long output.
#include "doorkit/caller_io/output.h"

#include <cstddef>

#include "doorkit/caller_io/key_input.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "machine/line/serial.h"
#include "platform/screen.h"

namespace kit {

Output output;

namespace {

constexpr char kCtrlK = 11;
constexpr char kLineFeed = 10;
constexpr char kBell = 7;
constexpr int kLastTextRow = 23;    // rows 24 and 25 hold the status line
constexpr int kFirstSplitRow = 21;  // near the bottom, long texts are cut at column 80

// Takes at most one waiting local key: extended keys are sysop commands,
// Ctrl-K aborts the output, anything else waits in type_ahead.
void poll_sysop_keyboard() {
  if (!platform::local_key_pressed()) return;
  std::uint8_t key = platform::local_read_key();
  if (key == 0) {
    sysop_key(platform::local_read_key());
  } else if (key == kCtrlK) {
    machine::disable_interrupts();
    abort_output();
    machine::enable_interrupts();
  } else if (key == carrier_lost_char) {
    // A typed 227 would read as a lost caller.
  } else if (output.type_ahead.size() < output.type_ahead.capacity) {
    output.type_ahead.push_back(static_cast<char>(key));
  }
}

// The caller alarm is off while its flag's first character is a blank.
bool caller_alarm_off() { return pcboard_sys_state.pcboard_sys.bytes[sys_field::caller_alarm_flag] == ' '; }

// A caller who is leaving and is gone (no carrier) or no longer reads gets
// nothing more: formatting and queueing for nobody only holds the node.
bool caller_gone() { return time_limits.logoff_pending && (com_output_abandoned() || !com_carrier()); }

// One piece to every place caller output goes; `column` and `row` are where
// the local cursor stood before it.
void send_piece(std::string_view piece, int column, int row) {
  if (!pcboard_sys_state.local_connect && !caller_gone()) com_send(piece);
  if (sysop_keys.capture_on) capture_write(piece);
  if (sysop_keys.printer_echo) print_line(piece);
  if (!sys_flag(sys_field::display_flag) || !comm.local_echo) return;
  if (row > kLastTextRow && status_line.status_line_shown) {
    // Back into the window: the line feed scrolls rows 1 to 23 only.
    platform::screen_goto(column, kLastTextRow);
    platform::local_write_char(kLineFeed);
  }
  if (piece.front() == kLineFeed) {
    platform::local_write_char(kLineFeed);
    return;
  }
  if (piece.front() == kBell && caller_alarm_off()) piece.remove_prefix(1);
  platform::dos_output_write(piece);
  platform::dos_output_flush();
}

}  // namespace

void display_text(std::string_view text) {
  machine::ShortString<255> copy = text;
  poll_sysop_keyboard();
  while (!copy.empty()) {
    int column = platform::screen_column();
    int row = platform::screen_row();
    int length = static_cast<int>(copy.size());
    if (row >= kFirstSplitRow && length > 1 && length + column > 80) {
      // The part up to column 80, then one character that wraps the cursor,
      // so that the row check runs again before the rest.
      int n = column < 80 ? 80 - column : 0;
      display_text(copy.view().substr(0, static_cast<std::size_t>(n)));
      display_char(copy[static_cast<std::size_t>(n)]);
      copy.erase_front(static_cast<std::size_t>(n) + 1);
      continue;
    }
    send_piece(copy.view(), column, row);
    break;
  }
}

void display_char(char c) { display_text(std::string_view(&c, 1)); }

void new_line() {
  com_throttle();
  display_char('\r');
  display_char(kLineFeed);
  // Saturates: an aborted output must not wrap round into a page count.
  if (output.line_counter < INT16_MAX) ++output.line_counter;
  check_carrier();
}

void display_line(std::string_view text) {
  display_text(text);
  new_line();
}

void beep() { display_char(kBell); }

void display_spaces(int count) {
  if (count < 0) count = 0;
  if (count > 255) count = 255;
  display_text(std::string(static_cast<std::size_t>(count), ' '));
}

void display_space() { display_spaces(1); }

void interrupt_output() {
  output.type_ahead = "\r";
  output.line_counter = 2000;
}

void output_reset() { output = {}; }

}  // namespace kit
