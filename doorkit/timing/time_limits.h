// Time used and left, the scheduled-event clamp and the time-limit log-off.
#pragma once

#include <cstdint>

namespace kit {

extern std::int32_t& last_tick;
extern char& activity_code;
extern bool& clamp_message_due;
extern bool& logoff_pending;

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
