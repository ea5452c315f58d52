// Time used and left, the scheduled-event clamp and the time-limit log-off.
// Minutes are 16-bit signed as the host stores them; a later reading that is
// numerically smaller has passed midnight.
#include "doorkit/timing/time_limits.h"

#include <string>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/sysop/sysop_keys.h"

namespace kit {

TimeLimits time_limits;

namespace {

std::int16_t to16(int value) { return static_cast<std::int16_t>(value); }

// Minutes past what 16 bits hold stay at the end of the range: a host that
// allows 32767 minutes (icy_board) and a sysop's extra five must not wrap
// round to a caller out of time.
std::int16_t saturated16(int value) { return to16(value > 32767 ? 32767 : value < -32768 ? -32768 : value); }

// A two-character part of HH:MM, read as the host's numbers are: what is not
// a number counts as 0. A short time keeps the part that is there ("23:5").
int time_part(std::string_view text, std::size_t from) {
  return from < text.size() ? integer_value(text.substr(from, 2)) : 0;
}

}  // namespace

std::int16_t minutes_used() {
  int now = minute_of_day();
  int logon = sys_word(sys_field::logon_minute);
  if (now < logon) now += 1440;
  return to16(now - logon);
}

std::int16_t minutes_left() {
  if (seconds_of_day() - time_limits.last_tick > 60) accounting_tick();
  std::int16_t left =
      saturated16(sys_word(sys_field::time_allowed) - minutes_used() + sys_word(sys_field::conference_minutes) +
                  sys_word(sys_field::credit_minutes) + sys_word(sys_field::prior_minutes));
  sys_set_word(sys_field::time_remaining, left);
  return left;
}

std::int16_t minutes_to_event() {
  if (!pcboard_dat.event_active) return 9999;
  int event_minute = time_part(pcboard_dat.event_time.view(), 0) * 60 + time_part(pcboard_dat.event_time.view(), 3);
  int logon = sys_word(sys_field::logon_minute);
  int now = minute_of_day();
  if (event_minute < logon) event_minute += 1440;
  if (now < logon) now += 1440;
  return to16(event_minute - (now + pcboard_dat.event_lead_minutes));
}

bool check_event(bool answer_wanted) {
  if (!pcboard_dat.event_active) return false;
  if (!pcboard_dat.event_no_clamp && minutes_left() > minutes_to_event()) {
    if (time_limits.clamp_message_due) {
      new_line();
      display_line("Time limit reduced because an event is scheduled in " + int_text(minutes_to_event()) +
                   " minutes.");
      time_limits.clamp_message_due = false;
    }
    sys_set_word(sys_field::time_allowed,
                 to16(sys_word(sys_field::time_allowed) + minutes_to_event() - minutes_left()));
  }
  if (answer_wanted) return minutes_to_event() + pcboard_dat.event_lead_minutes < 1;
  return false;
}

void check_time_limit() {
  if (time_limits.time_limit_busy) return;
  time_limits.time_limit_busy = true;
  if ((environment.run_mode == '-' || environment.run_mode == 'N') && !sysop_keys.chat_active &&
      !time_limits.logoff_pending && minutes_left() <= 0) {
    time_limits.logoff_pending = true;
    new_line();
    log_message("Time Limit Exceeded!", true);
  }
  time_limits.time_limit_busy = false;
}

void show_time_left(bool with_used) {
  display_in_yellow("(");
  if (with_used) display_in_green(int_text(minutes_used()) + " used, ");
  display_in_red(int_text(minutes_left()) + " left");
  display_in_yellow(") ");
}

void add_credit(std::int32_t seconds) {
  if (time_limits.add_credit_busy) return;
  time_limits.add_credit_busy = true;
  std::int32_t minutes = seconds / 60;  // truncates toward zero
  sys_set_word(sys_field::credit_minutes, saturated16(sys_word(sys_field::credit_minutes) + minutes));
  check_event(false);
  time_limits.add_credit_busy = false;
}

void accounting_tick() {
  add_credit(0);
  time_limits.last_tick = seconds_of_day();
}

void set_activity(char code) {
  if (code == time_limits.activity_code) return;
  accounting_tick();
  time_limits.activity_code = code;
  status_line_draw(0);
}

void time_limits_reset() { time_limits = {}; }

}  // namespace kit
