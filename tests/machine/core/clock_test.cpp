/*
 * Checks the machine's clock in both its modes: a test clock that moves by waits and explicit
 * calls, and the real one. Most tests start the test clock at a chosen date, move it with
 * machine_yield or clock_advance_ms, and compare the date and the elapsed milliseconds with worked
 * values. Scheduled actions get an Event as their context, and record writes the time each one saw
 * into a Log, which gives both order and timing. Clock and schedule are shared by the whole
 * program, so the fixture resets them around each test.
 */
#include "machine/core/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine/core/wait.h"
#include "tests/support/test_machine.h"

namespace {

using machine::DateTime;

bool same(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.hundredths == b.hundredths;
}

// Used for failure messages; a date with a four-digit year takes 22 characters, well inside the
// buffer.
std::string text(const DateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.hundredths);
  return buf;
}

class Clock : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_all(); }
  // Scheduled actions point at locals of the test body, which are gone by now; the reset drops any
  // still pending before a later wait could run them.
  void TearDown() override { machine::clock_reset(); }
};

TEST_F(Clock, TestClockMovesOnlyWhenTheProgramWaits) {
  struct Case {
    DateTime start;
    int wait_ms;
    DateTime after;
  };
  // The waits cross a day, a month and a year. One hundredth after the last of February 28 comes
  // March 1 in 2026, but February 29 in 2024, a leap year.
  const Case cases[] = {
      {{2026, 3, 4, 10, 0, 0, 0}, 10, {2026, 3, 4, 10, 0, 0, 1}},
      {{2026, 3, 4, 10, 0, 0, 0}, 5, {2026, 3, 4, 10, 0, 0, 0}},  // hundredths step by 10 ms
      {{2026, 3, 4, 23, 59, 59, 50}, 1000, {2026, 3, 5, 0, 0, 0, 50}},
      {{2026, 2, 28, 23, 59, 59, 99}, 10, {2026, 3, 1, 0, 0, 0, 0}},
      {{2024, 2, 28, 23, 59, 59, 99}, 10, {2024, 2, 29, 0, 0, 0, 0}},
      {{2025, 12, 31, 23, 59, 59, 50}, 1000, {2026, 1, 1, 0, 0, 0, 50}},
      {{2026, 3, 4, 10, 0, 0, 0}, 3 * 60 * 1000, {2026, 3, 4, 10, 3, 0, 0}},
  };
  for (const Case& k : cases) {
    machine::clock_use_test(k.start);
    EXPECT_TRUE(same(machine::clock_now(), k.start)) << text(machine::clock_now());
    machine::machine_yield(k.wait_ms);
    EXPECT_TRUE(same(machine::clock_now(), k.after))
        << text(k.start) << " + " << k.wait_ms << " ms gave " << text(machine::clock_now());
    // Elapsed time keeps what the date cannot show: after the 5 ms wait the date is unchanged, yet
    // the count is 5. It also starts from zero at each clock_use_test.
    EXPECT_EQ(machine::clock_test_elapsed_ms(), k.wait_ms);
  }
}

TEST_F(Clock, AThreeMinuteIdleWaitTakesNoRealTime) {
  machine::clock_use_test({2026, 3, 4, 10, 0, 0, 0});
  while (machine::clock_now().minute < 3) machine::machine_yield();
  // The loop ends at the first reading of minute 3, so an exact count means the default wait lands
  // on the minute without overshooting.
  EXPECT_EQ(machine::clock_test_elapsed_ms(), 180'000);
}

TEST_F(Clock, SetAndAdvance) {
  machine::clock_use_test({2026, 3, 4, 10, 0, 0, 0});
  machine::clock_advance_ms(1500);
  EXPECT_TRUE(same(machine::clock_now(), {2026, 3, 4, 10, 0, 1, 50}));
  machine::clock_set({2026, 6, 1, 23, 59, 0, 0});
  EXPECT_TRUE(same(machine::clock_now(), {2026, 6, 1, 23, 59, 0, 0}));
  EXPECT_EQ(machine::clock_test_elapsed_ms(), 1500);  // setting is not waiting
  machine::machine_yield(60'000);
  EXPECT_TRUE(same(machine::clock_now(), {2026, 6, 2, 0, 0, 0, 0}));
  machine::clock_use_real();
  EXPECT_FALSE(machine::clock_is_test());
}

struct Log {
  std::vector<std::string> events;
};

// The schedule holds a bare pointer to this, so an Event must outlive its pending action. An
// again_after_ms of 0 still schedules a second run; only a negative value means none.
struct Event {
  Log* log;
  const char* name;
  int again_after_ms = -1;  // schedules itself once more
};

void record(void* context) {
  auto* e = static_cast<Event*>(context);
  DateTime t = machine::clock_now();
  e->log->events.push_back(std::string(e->name) + "@" + std::to_string(machine::clock_test_elapsed_ms()) + " " +
                           std::to_string(t.second) + "." + std::to_string(t.hundredths));
  if (e->again_after_ms >= 0) {
    int after = e->again_after_ms;
    // Cleared before scheduling again, or an event with a delay of 0 would come due at the same
    // moment without end.
    e->again_after_ms = -1;
    machine::clock_schedule(after, record, e);
  }
}

TEST_F(Clock, ScheduledActionsRunInTimeOrderWhileWaiting) {
  machine::clock_use_test({2026, 3, 4, 10, 0, 0, 0});
  Log log;
  Event late{&log, "late"};
  Event first{&log, "first"};
  Event tie{&log, "tie"};
  // Runs at 450 and, with no delay, once more at 450 within the same wait.
  Event chain{&log, "chain", 0};
  machine::clock_schedule(700, record, &late);
  machine::clock_schedule(200, record, &first);
  machine::clock_schedule(200, record, &tie);
  machine::clock_schedule(450, record, &chain);

  machine::machine_yield(100);
  EXPECT_TRUE(log.events.empty());
  // This takes the clock from 100 to 250, past the two actions due at 200. They run in the next
  // wait and so see 250, in the order they were scheduled.
  machine::clock_advance_ms(150);  // moving the clock runs nothing by itself
  EXPECT_TRUE(log.events.empty());
  machine::machine_yield(400);  // to 650: each action sees the clock at its own time
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"first@250 0.25", "tie@250 0.25", "chain@450 0.45", "chain@450 0.45"}));
  EXPECT_EQ(machine::clock_test_elapsed_ms(), 650);
  log.events.clear();
  // The wait ends at 10,650 ms, but the action sees 700, its own due time.
  machine::machine_yield(10'000);
  EXPECT_EQ(log.events, std::vector<std::string>{"late@700 0.70"});
  EXPECT_TRUE(same(machine::clock_now(), {2026, 3, 4, 10, 0, 10, 65}));

  machine::clock_schedule(1000, record, &late);
  machine::clock_reset();
  machine::clock_use_test({2026, 3, 4, 10, 0, 0, 0});
  machine::machine_yield(5000);
  // The log was not cleared, so its one event is the earlier run of `late`.
  EXPECT_TRUE(log.events.size() == 1);  // the reset dropped it
}

TEST_F(Clock, ScheduledActionAcrossMidnight) {
  machine::clock_use_test({2026, 12, 31, 23, 59, 59, 50});
  Log log;
  Event e{&log, "midnight"};
  machine::clock_schedule(1000, record, &e);
  // At 600 ms the date is already past midnight, at 0.10 seconds, but the action is due at 1000.
  machine::machine_yield(600);
  EXPECT_TRUE(log.events.empty());
  machine::machine_yield(600);
  EXPECT_EQ(log.events, std::vector<std::string>{"midnight@1000 0.50"});
  EXPECT_TRUE(same(machine::clock_now(), {2027, 1, 1, 0, 0, 0, 70}));
}

void set_flag(void* context) { *static_cast<bool*>(context) = true; }

TEST_F(Clock, RealClockAndYield) {
  machine::clock_use_real();
  DateTime t = machine::clock_now();
  EXPECT_GE(t.year, 2024);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59);
  EXPECT_TRUE(t.second >= 0 && t.second <= 59 && t.hundredths >= 0 && t.hundredths <= 99);

  // With nothing to poll, a real wait still comes back, and runs what is due.
  bool ran = false;
  machine::clock_schedule(20, set_flag, &ran);
  // The limit of 500 waits lets the test fail instead of hanging if the action never runs.
  for (int i = 0; i < 500 && !ran; ++i) machine::machine_yield(10);
  EXPECT_TRUE(ran);
  EXPECT_EQ(machine::clock_test_elapsed_ms(), 0);
}

}  // namespace
