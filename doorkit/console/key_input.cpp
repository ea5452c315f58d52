// Stub: replaced by key input.
#include "doorkit/console/key_input.h"

namespace kit {
// Answers as if the caller had gone: get_key returns carrier_lost_char at once, nothing is
// pending, and a timed read gives 255, the value of no_key_char, without waiting.
bool key_from_caller = false;
std::uint8_t get_key() { return carrier_lost_char; }
bool input_pending() { return false; }
std::uint8_t get_key_within(std::int16_t) { return 255; }
void keyboard_time_expired() {}
void check_carrier() {}
void disconnect_warning(std::int16_t) {}
void hang_up() {}
void go_off_hook() {}
void key_input_reset() { key_from_caller = false; }
}  // namespace kit
