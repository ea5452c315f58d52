// Time used and left, the scheduled-event clamp and the time-limit log-off.
#pragma once

#include <cstdint>

namespace kit {

// The time limits' state, with its start values.
struct TimeLimits {
  std::int32_t last_tick = 0;
  char activity_code = '0';
  bool clamp_message_due = true;
  bool logoff_pending = false;
  bool time_limit_busy = false;
  bool add_credit_busy = false;
};
extern TimeLimits time_limits;

std::int16_t minutes_used();
std::int16_t minutes_left();
std::int16_t minutes_to_event();
bool check_event(bool answer_wanted);
void check_time_limit();
void show_time_left(bool with_used);
void add_credit(std::int32_t seconds);
void accounting_tick();
void set_activity(char code);

void time_limits_reset();

}  // namespace kit
