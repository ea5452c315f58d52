// Time used and left across midnight, the event clamp and its message, the
// time-limit log-off and who escapes it, credit, and the time prefix.
#include "doorkit/timing/time_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/sysop_keys.h"
#include "machine/core/clock.h"
#include "machine/pc/video.h"
#include "tests/support/door_board.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

namespace {

const std::string kClampMessage = "Time limit reduced because an event is scheduled in ";

class TimeLimits : public ::testing::Test {
 protected:
  void SetUp() override { start(10, 0, 600); }

  // A remote caller who logged on at `logon` (minute of the day) with 60
  // minutes, seen at hh:mm.
  void start(int hh, int mm, int logon, int time_allowed = 60) {
    // Everything is reset first, and the caller is connected to the fresh state afterwards. Loops
    // call start for each row, and line then points at a new connection.
    test::reset_all({2026, 12, 22, hh, mm, 0, 0});
    test::make_temp_dir();
    line = &test::connect_remote_caller();
    kit::sys_set_word(kit::sys_field::logon_minute, static_cast<std::int16_t>(logon));
    kit::sys_set_word(kit::sys_field::time_allowed, static_cast<std::int16_t>(time_allowed));
    // Counts the last accounting tick as just done, so a test gets no tick until a minute has
    // passed on the clock.
    kit::time_limits.last_tick = kit::seconds_of_day();
    kit::savestr(kit::pcboard_dat.caller_log_path, "CALLER");
  }

  static void event_at(const char* hh_mm, int lead, bool no_clamp = false) {
    kit::pcboard_dat.event_active = true;
    kit::pcboard_dat.event_time = hh_mm;
    kit::pcboard_dat.event_lead_minutes = lead;
    kit::pcboard_dat.event_no_clamp = no_clamp;
  }

  // Changes the clock alone; the logon time and the connection stay as start left them.
  static void move_to(int hh, int mm) { machine::clock_set({2026, 12, 22, hh, mm, 0, 0}); }

  static std::int16_t allowed() { return kit::sys_word(kit::sys_field::time_allowed); }

  // Each call takes only what has arrived since the previous one, so a second call can prove that
  // a message was not repeated.
  std::string shown() { return test::without_escapes(test::caller_received(*line)); }

  machine::TestLine* line = nullptr;
};

TEST_F(TimeLimits, MinutesUsedAndLeftAcrossMidnight) {
  // Logon at minute 1430 and now minute 10: the difference of -1420 is below zero, so a day of
  // 1440 is added and 20 minutes are used.
  start(0, 10, 23 * 60 + 50);
  EXPECT_EQ(kit::minutes_used(), 20);
  kit::sys_set_word(kit::sys_field::credit_minutes, 5);
  kit::sys_set_word(kit::sys_field::prior_minutes, 3);
  kit::sys_set_word(kit::sys_field::conference_minutes, -2);
  EXPECT_EQ(kit::minutes_left(), 60 - 20 + 5 + 3 - 2);
  // minutes_left also stores its result, here 60 - 20 + 5 + 3 - 2 = 46, in the host's record.
  EXPECT_EQ(kit::sys_word(kit::sys_field::time_remaining), 46);
}

TEST_F(TimeLimits, MinutesToTheEvent) {
  struct Row {
    const char* name;
    int hh, mm, logon;
    const char* event_time;
    int lead;
    int expected;
  };
  // An event earlier in the day than the logon belongs to the next day and gets 1440 added: "9" is
  // minute 540, before the logon at 600, so it counts as 1980. An event after the logon that has
  // already passed is not moved, and gives a negative number. "-1:30" is minute -30 and becomes
  // 1410.
  const Row rows[] = {
      {"same evening", 23, 10, 1380, "23:30", 0, 20},
      {"with lead minutes", 23, 10, 1380, "23:30", 5, 15},
      {"event and now after midnight", 0, 10, 1430, "01:00", 0, 1500 - 1450},
      {"event passed", 10, 30, 600, "10:20", 0, -10},
      {"not numbers count as 0", 23, 10, 1380, "ab:cd", 0, 1440 - 1390},
      {"hour alone", 23, 10, 1380, "23:xx", 0, 1380 - 1390},
      // A part cut short by the end of the text is still read.
      {"one-digit minutes", 23, 10, 1380, "23:5", 0, 1385 - 1390},
      {"one-digit hour only", 10, 0, 600, "9", 0, 540 + 1440 - 600},
      {"signed hour", 23, 10, 1380, "-1:30", 0, -60 + 30 + 1440 - 1390},
  };
  for (const Row& r : rows) {
    start(r.hh, r.mm, r.logon);
    event_at(r.event_time, r.lead);
    EXPECT_EQ(kit::minutes_to_event(), r.expected) << r.name;
  }
  start(10, 0, 600);
  // With no event active the answer is 9999, large enough that an ordinary time allowance is not
  // clamped.
  EXPECT_EQ(kit::minutes_to_event(), 9999);
  EXPECT_FALSE(kit::check_event(true));
}

TEST_F(TimeLimits, EventClampShowsItsMessageOnce) {
  for (int lead : {0, 5}) {
    start(23, 10, 1380);
    event_at("23:30", lead);
    kit::check_event(false);
    const int to_event = 20 - lead;
    const std::string message = kClampMessage + std::to_string(to_event) + " minutes.";
    EXPECT_NE(shown().find("\r\n" + message + "\r\n"), std::string::npos) << lead;
    EXPECT_NE(machine::video_page_text().find(message), std::string::npos) << lead;
    // Ten of the 60 minutes are used, so 50 are left before the clamp. With no lead the event is
    // 20 minutes away, so 30 come off and 30 stay allowed; with a lead of 5, 35 come off and 25
    // stay.
    EXPECT_EQ(allowed(), 60 - (50 - to_event)) << lead;
    EXPECT_EQ(kit::minutes_left(), to_event) << lead;

    // Five minutes of credit later: clamped again, without a word.
    kit::add_credit(300);
    EXPECT_EQ(kit::minutes_left(), to_event) << lead;
    // The credit stays on the books, and the clamp takes the same five minutes off the time
    // allowed a second time.
    EXPECT_EQ(allowed(), 60 - (50 - to_event) - 5) << lead;
    EXPECT_EQ(shown().find(kClampMessage), std::string::npos) << lead;
  }
}

TEST_F(TimeLimits, NoClampFlagStillSeesTheEventComeDue) {
  start(23, 10, 1380);
  event_at("23:30", 5, true);
  EXPECT_FALSE(kit::check_event(true));
  EXPECT_EQ(allowed(), 60);
  // With a lead of 5 the event would be due from 23:25. It is not due at 23:29, so with the
  // no-clamp flag the lead does not count and the event's own time decides.
  move_to(23, 29);
  EXPECT_FALSE(kit::check_event(true));  // 1 minute to go
  move_to(23, 30);
  EXPECT_TRUE(kit::check_event(true));
  move_to(23, 45);
  EXPECT_TRUE(kit::check_event(true));
  EXPECT_EQ(allowed(), 60);
  EXPECT_EQ(shown().find(kClampMessage), std::string::npos);
}

TEST_F(TimeLimits, TimeLimitLogsOffOnlyTheHostsCallersOutsideChat) {
  struct Row {
    char run_mode;
    bool chat;
    bool logged_off;
  };
  // Of the modes tried, only '-' and 'N' are held to the limit, and an active chat suspends it
  // even for '-'.
  const Row rows[] = {{'-', false, true},  {'N', false, true},  {'K', false, false},
                      {'R', false, false}, {'G', false, false}, {'-', true, false}};
  for (const Row& r : rows) {
    start(11, 5, 600);  // 65 minutes on, 60 allowed
    kit::environment.run_mode = r.run_mode;
    kit::sysop_keys.chat_active = r.chat;
    kit::check_time_limit();
    EXPECT_EQ(kit::time_limits.logoff_pending, r.logged_off) << r.run_mode << r.chat;
    const std::string log = test::read_file("CALLER");
    if (r.logged_off) {
      EXPECT_NE(shown().find("\r\nTime Limit Exceeded!\r\n"), std::string::npos) << r.run_mode;
      // The log line is filled with blanks to 62 characters: six of indent and 20 of message make
      // 26, which leaves 36.
      EXPECT_EQ(log, "      Time Limit Exceeded!" + std::string(62 - 26, ' ') + "\r\n") << r.run_mode;
      kit::check_time_limit();  // once only
      EXPECT_EQ(test::read_file("CALLER"), log) << r.run_mode;
    } else {
      EXPECT_EQ(log, "") << r.run_mode << r.chat;
    }
  }
}

TEST_F(TimeLimits, TheLastMinuteLogsOffWhenItEnds) {
  start(10, 59, 600);
  kit::check_time_limit();
  EXPECT_FALSE(kit::time_limits.logoff_pending);
  // At 10:59 one minute is left and the caller stays; at 11:00 it reaches 0, which is already
  // enough for the log-off.
  move_to(11, 0);
  kit::check_time_limit();
  EXPECT_TRUE(kit::time_limits.logoff_pending);
}

TEST_F(TimeLimits, CreditIsWholeMinutesTowardZero) {
  // Part minutes are dropped on both sides of zero, so -90 seconds takes off one minute, not two.
  // The starting credit of 2 shows that the result is added to what is there.
  const struct {
    int seconds;
    int minutes;
  } rows[] = {{300, 5}, {90, 1}, {59, 0}, {-300, -5}, {-90, -1}, {-59, 0}};
  for (const auto& r : rows) {
    start(10, 0, 600);
    kit::sys_set_word(kit::sys_field::credit_minutes, 2);
    kit::add_credit(r.seconds);
    EXPECT_EQ(kit::sys_word(kit::sys_field::credit_minutes), 2 + r.minutes) << r.seconds;
  }
}

// A host that allows the whole range (icy_board writes 32767) and a sysop's
// extra minutes: the time left stays at the top instead of wrapping round to
// a caller out of time.
TEST_F(TimeLimits, TimeAtTheTopOfTheRangeDoesNotWrap) {
  start(10, 0, 600, 32767);
  // In 16 bits 32767 + 5 would come out as -32764, which check_time_limit would take for a caller
  // long out of time.
  kit::add_credit(300);
  EXPECT_EQ(kit::minutes_left(), 32767);
  kit::check_time_limit();
  EXPECT_FALSE(kit::time_limits.logoff_pending);
}

TEST_F(TimeLimits, AccountingTickRunsAfterAMinute) {
  start(23, 0, 1380);
  event_at("23:30", 0);
  kit::time_limits.last_tick = kit::seconds_of_day();
  // The event is far enough away at first; the host then moves it closer.
  kit::pcboard_dat.event_time = "23:20";
  machine::clock_advance_ms(30000);
  // Called for its side effect, since the accounting tick is run from here once it is due.
  kit::minutes_left();
  EXPECT_EQ(allowed(), 60);  // no tick within the minute
  machine::clock_advance_ms(31000);
  // 61 seconds after the last tick the event is checked again. One minute is used, so 59 are left
  // with 19 to the event, and 40 come off the time allowed.
  EXPECT_EQ(kit::minutes_left(), 19);
  EXPECT_EQ(allowed(), 60 - 40);
}

TEST_F(TimeLimits, TimePrefixOfPrompts) {
  start(10, 12, 600);
  kit::show_time_left(true);
  const std::string sent = test::caller_received(*line);
  EXPECT_EQ(test::without_escapes(sent), "(12 used, 48 left) ");
  // The exact bytes show that a colour is sent only where it changes. In the second call the
  // opening bracket has no sequence, because yellow was the last colour sent.
  EXPECT_EQ(sent, "\x1b[1;33m(\x1b[1;32m12 used, \x1b[1;31m48 left\x1b[1;33m) ");
  kit::show_time_left(false);  // yellow is still in force
  EXPECT_EQ(test::caller_received(*line), "(\x1b[1;31m48 left\x1b[1;33m) ");
}

TEST_F(TimeLimits, SetActivityChangesOnlyOnADifferentCode) {
  start(10, 0, 600);
  // At 10:00 the seconds of the day are far from 0, so a tick that ran by mistake would show in
  // last_tick.
  kit::time_limits.last_tick = 0;
  kit::set_activity('0');
  EXPECT_EQ(kit::time_limits.last_tick, 0);  // the same code: no tick
  kit::set_activity('7');
  EXPECT_EQ(kit::time_limits.activity_code, '7');
  EXPECT_EQ(kit::time_limits.last_tick, kit::seconds_of_day());
}

}  // namespace
