// The DOS clock and the one way the program waits.
#pragma once

#include <cstdint>

namespace machine {

struct DateTime {
  int year;        // e.g. 2026
  int month;       // 1..12
  int day;         // 1..31
  int hour;        // 0..23
  int minute;      // 0..59
  int second;      // 0..59
  int hundredths;  // 0..99
};

// Local date and time of day with hundredths.
DateTime clock_now();

// Milliseconds on the host's monotonic clock; the test clock never moves it.
std::int64_t monotonic_ms();

// Waits up to `ms` milliseconds or until something arrives (keys, line bytes,
// room on a line with output queued, a watched descriptor, a wake), then takes
// in what arrived and runs the serial interrupts and what was scheduled. The
// sysop's screen is brought up to date first. On the test clock it moves the
// clock on by `ms` instead and runs what was scheduled for that time.
void machine_yield(int ms = 10);

// Gives the time slice away: as machine_yield, until something arrives or
// the next whole second of the clock (when the door's timed duties fall), or
// `most_ms` when that is sooner (-1: no bound of its own). A door waiting at
// a prompt wakes about once a second. On the test clock it moves the clock on
// by one slice of kTestSliceMs, as a time slice always took there.
void machine_idle(int most_ms = -1);
constexpr int kTestSliceMs = 10;

// Test clock: time moves only when the program waits.
void clock_use_test(const DateTime& start);
void clock_use_real();
bool clock_is_test();
void clock_set(const DateTime& t);        // test clock only
void clock_advance_ms(std::int64_t ms);   // test clock only
// Runs `action` once the test clock reaches `at_ms` milliseconds after now
// (a scripted key that arrives later, a carrier that drops, ...).
using ScheduledAction = void (*)(void* context);
void clock_schedule(std::int64_t after_ms, ScheduledAction action, void* context);
// Total milliseconds the test clock has moved since clock_use_test.
std::int64_t clock_test_elapsed_ms();

void clock_reset();

}  // namespace machine
