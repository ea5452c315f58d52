// Key input with the idle clock, time-outs and the carrier watch.
#pragma once

#include <string>

#include "doorkit/caller_io/caller_keys.h"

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

// The door's one duty loop, round the one wait: the time limit, a hang-up,
// the carrier, the sysop's keys, and the idle clock with the keyboard
// time-out, between the turns of whatever the door waits for (a key, a
// relay). Each hook but `turn`, `caller`, `active` and `idle_counts` must
// be set; a hook that returns true ends the loop.
struct DutyLoop {
  void* context = nullptr;
  // First on every turn (the relay's pump).
  bool (*turn)(void* context) = nullptr;
  // A key typed at the local keyboard, and a sysop's function key.
  bool (*local_key)(std::uint8_t key, void* context) = nullptr;
  bool (*function_key)(std::uint8_t scan, void* context) = nullptr;
  // The caller's side, when there is a caller: its carrier and its keys.
  bool (*caller)(void* context) = nullptr;
  // Without a caller side: the loop watches the carrier itself.
  bool watch_carrier = false;
  // The caller was there since the last turn: the idle clock starts again.
  bool (*active)(void* context) = nullptr;
  // The keyboard time-out counts now (null: always).
  bool (*idle_counts)(void* context) = nullptr;
  // The status line redrawn and the idle beeps, at their seconds.
  bool idle_marks = false;
  // Gives the time slice away until something arrives.
  void (*sleep)(void* context) = nullptr;
};
// done: a hook ended it; logged_off: the session is over; timed_out: the
// keyboard time-out logged the caller off.
enum class DutyEnd { done, logged_off, timed_out };
DutyEnd keep_duties(const DutyLoop& loop);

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
