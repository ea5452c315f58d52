// The DOS clock: local time, or a test clock that moves only when the
// program waits, and the actions scheduled on its time line.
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
// Milliseconds on whichever clock runs: the test clock's elapsed time, or the
// monotonic clock. What waits a few milliseconds measures them on this.
std::int64_t clock_ms();

// Test clock: time moves only when the program waits.
void clock_use_test(const DateTime& start);
void clock_use_real();
bool clock_is_test();
void clock_set(const DateTime& t);       // test clock only
void clock_advance_ms(std::int64_t ms);  // test clock only
// Runs `action` once the test clock reaches `at_ms` milliseconds after now
// (a scripted key that arrives later, a carrier that drops, ...).
using ScheduledAction = void (*)(void* context);
void clock_schedule(std::int64_t after_ms, ScheduledAction action, void* context);
// When the earliest scheduled action is due, on the monotonic clock (real)
// or the elapsed time line (test); false when none is scheduled.
bool clock_next_action(std::int64_t* at);
// Takes out and runs the earliest action due by `until` (on the same time
// line); false when none is. The test clock moves on to the action's time
// first, so the action sees its own time.
bool clock_run_due_action(std::int64_t until);
// Total milliseconds the test clock has moved since clock_use_test.
std::int64_t clock_test_elapsed_ms();

void clock_reset();

}  // namespace machine
