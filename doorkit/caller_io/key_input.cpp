// Key input: the one place the door waits for the caller, and so the place
// that watches the time limit, the carrier and an idle caller. Nothing here
// ends the program; it sets logoff_pending and answers 227 from then on.
#include "doorkit/caller_io/key_input.h"

#include <string>

#include "doorkit/caller_io/caller_keys.h"
#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "machine/core/clock.h"
#include "machine/line/serial.h"
#include "platform/screen.h"

namespace kit {

KeyInput key_input;

namespace {

constexpr std::uint8_t kNoPause = 255;  // while waiting, Ctrl-S is a key
constexpr std::int32_t kCarrierGraceMs = 2000;
// How long each byte of a caller's escape sequence may take to follow the
// one before: a terminal sends it at once, a slow modem in a few
// milliseconds.
constexpr std::int64_t kEscapeFollowMs = 50;

// Sets a busy flag for one scope, so a nested call returns at once and an
// error leaving the scope does not leave the flag stuck.
class BusyGuard {
 public:
  explicit BusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyGuard() { flag_ = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  bool& flag_;
};

// The caller side counts unless the sysop alone must answer (input file name).
bool caller_keys_wanted() { return !pcboard_sys_state.local_connect && !sysop_keys.local_keys_only; }

// Seconds waited on the idle clock at which the status line is redrawn; from
// 55 on, each is also an idle beep.
bool idle_mark(std::int32_t elapsed) {
  std::int32_t s = elapsed % 60;
  return s == 2 || s == 30 || s == 55 || s == 58;
}

// The caller's next key, if one has come: the line's bytes through the
// escape decoder, each timed as it is taken.
bool caller_key(std::uint8_t& key) {
  std::string& ready = key_input.caller_ready;
  while (ready.empty() && com_data_ready())
    caller_keys_take(key_input.escapes, com_receive(), machine::clock_ms(), kEscapeFollowMs, ready);
  caller_keys_wait(key_input.escapes, machine::clock_ms(), kEscapeFollowMs, ready);
  if (ready.empty()) return false;
  key = static_cast<std::uint8_t>(ready.front());
  ready.erase(0, 1);
  return true;
}

// The key wait's side of the duty loop: the first key from either side.
struct KeyWait {
  std::uint8_t key = no_key_char;
};

bool key_wait_local(std::uint8_t key, void* context) {
  key_input.key_from_caller = false;
  static_cast<KeyWait*>(context)->key = key == carrier_lost_char ? no_key_char : key;
  return true;
}

bool key_wait_function_key(std::uint8_t scan, void* context) {
  key_input.key_from_caller = false;
  sysop_key(scan);
  static_cast<KeyWait*>(context)->key = no_key_char;
  return true;
}

bool key_wait_caller(void* context) {
  KeyWait& wait = *static_cast<KeyWait*>(context);
  key_input.key_from_caller = true;
  if (!com_carrier()) {
    check_carrier();
    if (!com_carrier()) {
      wait.key = carrier_lost_char;
      return true;
    }
  }
  std::uint8_t key = 0;
  if (!caller_keys_wanted() || !caller_key(key) || key == carrier_lost_char) return false;
  if (!comm.local_echo) {
    // The host echoes caller keys; put the local cursor back.
    if (key >= 32)
      platform::dos_output_write("\b \b");
    else if (key == 8)
      platform::dos_output_write(" ");
    platform::dos_output_flush();
  }
  wait.key = key;
  return true;
}

void key_wait_sleep(void*) {
  // The rest of a sequence, or the end of the pause after a lone ESC.
  const std::int64_t due = caller_keys_due(key_input.escapes, machine::clock_ms(), kEscapeFollowMs);
  yield_time(due < 0 ? -1 : static_cast<std::int32_t>(due));
}

// The polling loop of get_key, once type_ahead and the input file are empty.
std::uint8_t wait_for_key() {
  com_drain();
  comm.pause_char = kNoPause;
  KeyWait wait;
  DutyLoop loop;
  loop.context = &wait;
  loop.local_key = key_wait_local;
  loop.function_key = key_wait_function_key;
  loop.caller = key_wait_caller;
  loop.sleep = key_wait_sleep;
  loop.idle_marks = true;
  return keep_duties(loop) == DutyEnd::done ? wait.key : carrier_lost_char;
}

}  // namespace

DutyEnd keep_duties(const DutyLoop& loop) {
  std::int32_t start = seconds_of_day();
  std::int32_t last = 0;
  for (;;) {
    if (loop.turn != nullptr && loop.turn(loop.context)) return DutyEnd::done;
    check_time_limit();
    // A hang-up signal counts in a LOCAL run too.
    if (machine::serial_hangup_seen() || (loop.watch_carrier && !pcboard_sys_state.local_connect && !com_carrier()))
      check_carrier();
    if (time_limits.logoff_pending) return DutyEnd::logged_off;

    while (platform::local_key_pressed()) {
      const std::uint8_t key = platform::local_read_key();
      const bool done =
          key == 0 ? loop.function_key(platform::local_read_key(), loop.context) : loop.local_key(key, loop.context);
      if (done) return DutyEnd::done;
      if (time_limits.logoff_pending) return DutyEnd::logged_off;
    }

    if (!pcboard_sys_state.local_connect && loop.caller != nullptr && loop.caller(loop.context))
      return DutyEnd::done;

    std::int32_t elapsed = seconds_of_day() - start;
    if (elapsed < 0 || elapsed > 9999 || (loop.active != nullptr && loop.active(loop.context))) {
      start = seconds_of_day();  // midnight passed, or the caller is there
      elapsed = 0;
    }
    if (elapsed == last) {
      loop.sleep(loop.context);
    } else {
      const bool idle_counts = loop.idle_counts == nullptr || loop.idle_counts(loop.context);
      if (idle_counts && pcboard_dat.keyboard_timeout > 0 && elapsed / 60 >= pcboard_dat.keyboard_timeout) {
        keyboard_time_expired();
        return DutyEnd::timed_out;
      }
      if (loop.idle_marks && idle_mark(elapsed)) {
        status_line_draw(0);
        if (elapsed >= 55) {
          if (sysop_keys.chat_active) {
            start = seconds_of_day();  // a chat never times out
          } else {
            set_activity('0');
            beep();
          }
        }
      }
    }
    last = elapsed;
  }
}

std::uint8_t get_key() {
  char activity = time_limits.activity_code;
  std::uint8_t key = no_key_char;
  bool have_key = false;
  if (!output.type_ahead.empty()) {
    key = static_cast<std::uint8_t>(output.type_ahead.front());
    output.type_ahead.erase_front(1);
    key_input.key_from_caller = false;  // stuffed keys count as the sysop's
    have_key = true;
  } else if (sysop_keys.input_file_active) {
    if (input_file_at_end()) {
      input_file_close();
    } else {
      key = input_file_read_char();
      key_input.key_from_caller = false;
      have_key = true;
      // Counts as typed at the local keyboard, where 227 never passes.
      if (key == carrier_lost_char) key = no_key_char;
    }
  }
  if (!have_key) key = wait_for_key();
  set_activity(activity);
  return key;
}

bool input_pending() {
  if (platform::local_key_pressed() || !output.type_ahead.empty()) return true;
  if (pcboard_sys_state.local_connect) return false;
  if (!com_carrier()) return true;
  return caller_keys_wanted() && (!key_input.caller_ready.empty() || com_data_ready());
}

std::uint8_t get_key_within(std::int16_t milliseconds) {
  std::int32_t start = millis_of_day();
  std::int32_t deadline = start + milliseconds;
  for (;;) {
    if (input_pending()) return get_key();
    std::int32_t left = deadline - millis_of_day() + 10;
    yield_time(left > 0 ? left : 0);
    std::int32_t now = millis_of_day();
    if (now > deadline || now < start) return no_key_char;
  }
}

void keyboard_time_expired() {
  new_line();
  log_message("Keyboard Time Expired!", true);
  time_limits.logoff_pending = true;
}

void check_carrier() {
  if (key_input.carrier_check_busy) return;
  BusyGuard busy(key_input.carrier_check_busy);
  if (time_limits.logoff_pending || exit_state.exit_reported) return;
  // A hang-up or termination signal ends even a LOCAL run (as Q would), and
  // is no flicker of the line to forgive.
  const bool signalled = machine::serial_hangup_seen();
  if (!signalled) {
    if (pcboard_sys_state.local_connect || com_carrier()) return;
    delay_ms(kCarrierGraceMs);  // a short drop is forgiven
    if (com_carrier()) return;
  }
  if (!pcboard_sys_state.local_connect && (environment.run_mode == '-' || environment.run_mode == 'N')) {
    new_line();
    log_message("Carrier Lost ...", true);
  }
  time_limits.logoff_pending = true;
}

void disconnect_warning(std::int16_t minutes) {
  display_in_red("Warning: Automatic disconnect in (");
  display_in_green(int_text(minutes));
  display_in_red(") minute");
  display_line(minutes == 1 ? "!" : "s!");
}

void hang_up() {
  com_drain();
  // A modem that speaks to the computer faster than to the caller may still
  // hold output for the caller in its own buffer.
  // Not when the carrier is gone: there is no one left to deliver to.
  if (sys_text(sys_field::connect_speed, 5) != sys_text(sys_field::dte_speed, 5) && com_carrier()) delay_ms(5000);
  com_lower_dtr();
}

void go_off_hook() {
  if (pcboard_sys_state.local_connect) return;
  new_line();
  platform::dos_output_write("Going Off-Hook ...");  // the caller is gone
  platform::dos_output_flush();
  new_line();
  comm.ignore_cts = true;
  com_lower_dtr();
  delay_ms(800);
  com_raise_dtr();
  delay_ms(200);
  com_send("\r");
  com_drain();
  delay_ms(100);
  machine::ShortString<255> command = pcboard_dat.off_hook_command;
  command.truncate(254);
  command.push_back('\r');
  com_send(command);
  com_drain();
  delay_ms(500);
  com_lower_dtr();
}

void key_input_reset() { key_input = {}; }

}  // namespace kit
