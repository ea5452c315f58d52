/*
 * Takes the time of day from the host's local clock in whole seconds, so hundredths stay 0.
 */
#include "machine/clock.h"

#include <ctime>

namespace machine {

DateTime clock_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0: 126 and 0 give 2026 and 1.
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}
void machine_yield(int) {}
void clock_use_test(const DateTime&) {}
void clock_use_real() {}
bool clock_is_test() { return false; }
void clock_set(const DateTime&) {}
void clock_advance_ms(std::int64_t) {}
void clock_schedule(std::int64_t, ScheduledAction, void*) {}
std::int64_t clock_test_elapsed_ms() { return 0; }
void clock_reset() {}

}  // namespace machine
