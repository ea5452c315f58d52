// Stub: replaced by time accounting. Until then no time limit applies.
#include "doorkit/timing/time_limits.h"

namespace kit {
std::int32_t last_tick = 0;
char activity_code = '0';
bool clamp_message_due = true;
bool logoff_pending = false;
std::int16_t minutes_used() { return 0; }
std::int16_t minutes_left() { return 999; }
std::int16_t minutes_to_event() { return 9999; }
bool check_event(bool) { return false; }
void check_time_limit() {}
void show_time_left(bool) {}
void add_credit(std::int32_t) {}
void accounting_tick() {}
void set_activity(char code) { activity_code = code; }
void time_limits_reset() { activity_code = '0'; clamp_message_due = true; logoff_pending = false; }
}  // namespace kit
