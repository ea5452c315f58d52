// The DOS clock (local time, or a test clock that moves only when the
// program waits) and the actions scheduled on its time line.
#include "machine/core/clock.h"

#include <time.h>

#include <vector>

namespace machine {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

struct Scheduled {
  std::int64_t at;  // on the elapsed time line (test) or the monotonic clock
  ScheduledAction action;
  void* context;
};

// The clock's state: which clock runs, and what is scheduled on it.
struct ClockState {
  bool test_clock = false;
  std::int64_t test_start_ms = 0;   // the test clock's reading at elapsed 0
  std::int64_t test_offset_ms = 0;  // what clock_set added to the reading
  std::int64_t test_elapsed = 0;
  std::vector<Scheduled> scheduled;  // kept in time order, ties in order given
};
ClockState clock_state;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Milliseconds since 1970 of a date and time; out-of-range fields carry over.
std::int64_t to_ms(const DateTime& t) {
  int month0 = t.month - 1;
  std::int64_t year = t.year + (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12);
  int month = ((month0 % 12) + 12) % 12 + 1;
  std::int64_t days = days_from_civil(year, month, 1) + (t.day - 1);
  return days * kMsPerDay + static_cast<std::int64_t>(t.hour) * 3'600'000 +
         static_cast<std::int64_t>(t.minute) * 60'000 + static_cast<std::int64_t>(t.second) * 1000 +
         static_cast<std::int64_t>(t.hundredths) * 10;
}

DateTime from_ms(std::int64_t ms) {
  std::int64_t days = (ms >= 0 ? ms : ms - (kMsPerDay - 1)) / kMsPerDay;
  std::int64_t of_day = ms - days * kMsPerDay;
  DateTime t{};
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(of_day / 3'600'000);
  t.minute = static_cast<int>(of_day / 60'000 % 60);
  t.second = static_cast<int>(of_day / 1000 % 60);
  t.hundredths = static_cast<int>(of_day % 1000 / 10);
  return t;
}

// The time line scheduled actions are measured on.
std::int64_t schedule_now() { return clock_ms(); }

}  // namespace

std::int64_t monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

DateTime clock_now() {
  if (clock_state.test_clock)
    return from_ms(clock_state.test_start_ms + clock_state.test_offset_ms + clock_state.test_elapsed);
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local {};
  ::localtime_r(&ts.tv_sec, &local);
  return DateTime{local.tm_year + 1900,
                  local.tm_mon + 1,
                  local.tm_mday,
                  local.tm_hour,
                  local.tm_min,
                  local.tm_sec > 59 ? 59 : local.tm_sec,  // no leap second
                  static_cast<int>(ts.tv_nsec / 10'000'000)};
}

void clock_use_test(const DateTime& start) {
  clock_state.test_clock = true;
  clock_state.test_start_ms = to_ms(start);
  clock_state.test_offset_ms = 0;
  clock_state.test_elapsed = 0;
  clock_state.scheduled.clear();
}

void clock_use_real() {
  clock_state.test_clock = false;
  clock_state.scheduled.clear();
}

bool clock_is_test() { return clock_state.test_clock; }

// Setting the clock does not count as time passing: scheduled actions keep
// their distance from now.
void clock_set(const DateTime& t) {
  if (!clock_state.test_clock) return;
  clock_state.test_offset_ms = to_ms(t) - clock_state.test_start_ms - clock_state.test_elapsed;
}

void clock_advance_ms(std::int64_t ms) {
  if (!clock_state.test_clock || ms <= 0) return;
  clock_state.test_elapsed += ms;
}

void clock_schedule(std::int64_t after_ms, ScheduledAction action, void* context) {
  if (action == nullptr) return;
  std::int64_t at = schedule_now() + (after_ms > 0 ? after_ms : 0);
  auto pos = clock_state.scheduled.begin();
  while (pos != clock_state.scheduled.end() && pos->at <= at) ++pos;
  clock_state.scheduled.insert(pos, Scheduled{at, action, context});
}

bool clock_next_action(std::int64_t* at) {
  if (clock_state.scheduled.empty()) return false;
  *at = clock_state.scheduled.front().at;
  return true;
}

// Taken out first, so an action may schedule more or wait itself.
bool clock_run_due_action(std::int64_t until) {
  if (clock_state.scheduled.empty() || clock_state.scheduled.front().at > until) return false;
  Scheduled s = clock_state.scheduled.front();
  clock_state.scheduled.erase(clock_state.scheduled.begin());
  if (clock_state.test_clock && s.at > clock_state.test_elapsed) clock_state.test_elapsed = s.at;
  s.action(s.context);
  return true;
}

std::int64_t clock_ms() { return clock_state.test_clock ? clock_state.test_elapsed : monotonic_ms(); }

std::int64_t clock_test_elapsed_ms() { return clock_state.test_clock ? clock_state.test_elapsed : 0; }

void clock_reset() { clock_state = {}; }

}  // namespace machine
