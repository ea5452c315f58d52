// Key input with the idle clock, time-outs and the carrier watch.
#pragma once

#include <string>

#include "doorkit/console/caller_keys.h"

#include <cstdint>

namespace kit {

constexpr std::uint8_t carrier_lost_char = 227;
// Nothing to act on: a sysop key already dealt with, or no key in the time given.
constexpr std::uint8_t no_key_char = 255;

// The key input's state, with its start values.
struct KeyInput {
  bool key_from_caller = false;
  bool carrier_check_busy = false;
  CallerKeys escapes;        // the caller's escape sequence under way
  std::string caller_ready;  // the caller's keys the door has not taken yet
};
extern KeyInput key_input;

std::uint8_t get_key();
bool input_pending();
std::uint8_t get_key_within(std::int16_t milliseconds);
void keyboard_time_expired();
void check_carrier();
void disconnect_warning(std::int16_t minutes);
void hang_up();
void go_off_hook();

void key_input_reset();

}  // namespace kit
