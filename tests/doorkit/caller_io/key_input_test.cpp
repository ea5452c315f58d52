// Key input: where keys come from, the idle clock run over minutes of test
// time, the carrier watch with its grace, and the hang-up sequences.
#include "doorkit/caller_io/key_input.h"

#include <string>
#include <vector>

#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "tests/doorkit/caller_io/caller_io_fixture.h"

namespace console_test {
namespace {

using KeyInputTest = CallerIoTest;

// The order is type-ahead, then the local keyboard, then the caller, whatever arrived first: the c
// was fed before the others and still comes last. key_from_caller is set anew with each key, so it
// must be read before the next get_key.
TEST_F(KeyInputTest, StuffedKeysComeFirstOneAtATimeWithoutWaiting) {
  machine::TestLine& line = connect();
  line.feed("c");
  machine::keyboard_push_text("l");
  kit::output.type_ahead = "ab";
  EXPECT_EQ(kit::get_key(), 'a');
  EXPECT_EQ(kit::get_key(), 'b');
  // The clock is test time, so 0 means that get_key did not go through even one waiting step.
  EXPECT_EQ(elapsed_ms(), 0);
  EXPECT_EQ(kit::get_key(), 'l');
  EXPECT_FALSE(kit::key_input.key_from_caller);
  EXPECT_EQ(kit::get_key(), 'c');
  EXPECT_TRUE(kit::key_input.key_from_caller);
  // A stuffed key after a caller's key is still the sysop's.
  kit::output.type_ahead = "d";
  EXPECT_EQ(kit::get_key(), 'd');
  EXPECT_FALSE(kit::key_input.key_from_caller);
}

TEST_F(KeyInputTest, KeyArrivingLaterEndsTheWait) {
  machine::TestLine& line = connect();
  // The action runs when test time reaches 1500 ms, which happens inside the wait of get_key. The
  // upper limit of 1600 checks that the key is noticed within a tenth of a second.
  later(1500, [&line] { line.feed("q"); });
  EXPECT_EQ(kit::get_key(), 'q');
  EXPECT_GE(elapsed_ms(), 1500);
  EXPECT_LT(elapsed_ms(), 1600);
}

// 255 stands for no key. F9 is used up by the sysop function it runs. A typed 227 has the same
// value as carrier_lost_char, so it must not reach the program, which would take it for a lost
// caller.
TEST_F(KeyInputTest, LocalKeysThatAreNotKeys) {
  struct Row {
    const char* name;
    bool extended;
    std::uint8_t key;
  };
  const Row rows[] = {
      {"F9 runs the sysop key", true, 0x43},
      {"typed 227", false, 227},
  };
  for (const Row& r : rows) {
    SetUp();
    if (r.extended)
      machine::keyboard_push_extended(r.key);
    else
      machine::keyboard_push(machine::Key{r.key, 0});
    EXPECT_EQ(kit::get_key(), 255) << r.name;
  }
  // The F9 row toggled the display flag (checked on a fresh kit).
  SetUp();
  machine::keyboard_push_extended(0x43);
  kit::get_key();
  EXPECT_FALSE(kit::sys_flag(kit::sys_field::display_flag));
}

// From the caller's side a 227 is dropped inside the wait, which goes on to the z, whereas the
// same byte typed locally ends the wait with 255. Otherwise a caller could send the byte and look
// logged off.
TEST_F(KeyInputTest, ReceivedCarrierLostByteIsIgnored) {
  machine::TestLine& line = connect();
  line.feed(
      "\xE3"
      "z");
  EXPECT_EQ(kit::get_key(), 'z');
  EXPECT_FALSE(kit::time_limits.logoff_pending);
}

// The pending logoff is looked at before the key sources. That is why the waiting a is not
// returned and get_key_within does not use its two seconds.
TEST_F(KeyInputTest, LogoffPendingAnswers227AtOnce) {
  machine::keyboard_push_text("a");
  kit::time_limits.logoff_pending = true;
  EXPECT_EQ(kit::get_key(), kit::carrier_lost_char);
  EXPECT_EQ(kit::get_key_within(2000), kit::carrier_lost_char);  // a key is still waiting
  EXPECT_EQ(elapsed_ms(), 0);
}

TEST_F(KeyInputTest, ActivityCodeIsRestored) {
  kit::time_limits.activity_code = '5';
  kit::set_activity('5');
  // The key comes after 60 seconds, past the first beeps at 55 and 58, so the activity code has
  // been changed by the time the wait ends and has to be put back.
  keys_later(60000, "k");
  EXPECT_EQ(kit::get_key(), 'k');  // idle beeps set activity 0 on the way
  EXPECT_EQ(kit::time_limits.activity_code, '5');
}

// Seconds of waiting at which the caller heard a bell, probed once a second.
class IdleClock {
 public:
  // Probe s runs half a second before second s, so a bell it finds new belongs to second s - 1:
  // the probe at 55.5 seconds records 55. The probes keep a pointer to this object, so it must
  // stay in place and alive while test time still runs.
  IdleClock(CallerIoTest& t, machine::TestLine& line, int seconds) : line_(line) {
    for (int s = 1; s <= seconds; ++s)
      t.later(s * 1000 - 500, [this, s] {
        // The whole text sent so far is counted again each time. Nothing may take text off the
        // line during the wait, or the count would fall and later bells would be missed.
        int bells = 0;
        for (char c : line_.sent()) bells += c == '\a';
        while (counted_ < bells) {
          times_.push_back(s - 1);
          ++counted_;
        }
      });
  }
  const std::vector<int>& bell_seconds() const { return times_; }

 private:
  machine::TestLine& line_;
  std::vector<int> times_;
  // Bells already given a second; the difference from the new count is what the probe records.
  int counted_ = 0;
};

// The beeps repeat each minute: 55, 58, 62 and 90, then the same plus 60. A setting of 3 ends the
// wait at 3 x 60 = 180 seconds, so the beep due at 182 is not heard.
TEST_F(KeyInputTest, IdleCallerHearsBeepsAndIsTimedOutAfterThreeMinutes) {
  machine::TestLine& line = connect();
  kit::pcboard_dat.keyboard_timeout = 3;
  IdleClock clock(*this, line, 185);
  EXPECT_EQ(kit::get_key(), kit::carrier_lost_char);
  EXPECT_EQ(elapsed_ms() / 1000, 180);
  EXPECT_TRUE(kit::time_limits.logoff_pending);
  EXPECT_NE(line.sent().find("Keyboard Time Expired!"), std::string::npos);
  EXPECT_EQ(clock.bell_seconds(), (std::vector<int>{55, 58, 62, 90, 115, 118, 122, 150, 175, 178}));
  EXPECT_TRUE(kit::status_line.status_line_shown);  // refreshed while waiting
  // Every later wait answers at once.
  EXPECT_EQ(kit::get_key(), kit::carrier_lost_char);
}

// A setting of 0 means no time-out, and the pattern runs on to 182. In chat the setting of 1 would
// end the wait at 60 seconds, yet the key at 200 seconds is still received and no bell is sent.
TEST_F(KeyInputTest, IdleClockWithoutTimeoutOrInChat) {
  struct Row {
    const char* name;
    bool chat;
    std::vector<int> bells;
  };
  const Row rows[] = {
      {"no time-out", false, {55, 58, 62, 90, 115, 118, 122, 150, 175, 178, 182}},
      {"chat", true, {}},
  };
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    kit::pcboard_dat.keyboard_timeout = r.chat ? 1 : 0;  // chat is never timed out, even with a setting
    kit::sysop_keys.chat_active = r.chat;
    IdleClock clock(*this, line, 200);
    later(200000, [&line] { line.feed("k"); });
    EXPECT_EQ(kit::get_key(), 'k') << r.name;
    EXPECT_FALSE(kit::time_limits.logoff_pending) << r.name;
    EXPECT_EQ(clock.bell_seconds(), r.bells) << r.name;
  }
}

// The waits add up to 100 seconds, well over the one-minute limit, but neither is longer than 50.
// Since the first beep comes at 55 seconds, there is no bell either.
TEST_F(KeyInputTest, EveryKeyRestartsTheIdleClock) {
  machine::TestLine& line = connect();
  kit::pcboard_dat.keyboard_timeout = 1;
  later(50000, [&line] { line.feed("a"); });
  EXPECT_EQ(kit::get_key(), 'a');
  later(50000, [&line] { line.feed("b"); });
  EXPECT_EQ(kit::get_key(), 'b');
  EXPECT_FALSE(kit::time_limits.logoff_pending);
  EXPECT_EQ(count_of(line.sent(), "\a"), 0);
}

// The carrier drops at one second. In the first row it is back at two, within the grace, and the
// key at six seconds arrives. In the others the wait ends at three seconds or later with the
// logoff, before the key. Run modes R and G log off without the message.
TEST_F(KeyInputTest, CarrierWatch) {
  struct Row {
    const char* name;
    char run_mode;
    int drop_ms;  // 0: the carrier stays gone
    bool logged_off;
    bool message;
  };
  const Row rows[] = {
      {"one-second drop is forgiven", '-', 1000, false, false},
      {"lost, normal run", '-', 0, true, true},
      {"lost, run mode N", 'N', 0, true, true},
      {"lost, run mode R", 'R', 0, true, false},
      {"lost, run mode G", 'G', 0, true, false},
  };
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    kit::environment.run_mode = r.run_mode;
    later(1000, [&line] { line.carrier_ = false; });
    if (r.drop_ms > 0) later(1000 + r.drop_ms, [&line] { line.carrier_ = true; });
    later(6000, [&line] { line.feed("k"); });
    std::uint8_t key = kit::get_key();
    EXPECT_EQ(key, r.logged_off ? kit::carrier_lost_char : 'k') << r.name;
    EXPECT_EQ(kit::time_limits.logoff_pending, r.logged_off) << r.name;
    EXPECT_EQ(line.sent().find("Carrier Lost ...") != std::string::npos, r.message) << r.name;
    if (r.logged_off) {
      EXPECT_GE(elapsed_ms(), 3000) << r.name;  // the two-second grace
    }
  }
}

// For a local caller a missing carrier is neither a logoff nor pending input, although the same
// line state counts as input for a remote one.
TEST_F(KeyInputTest, LocalCallerCarrierIsNeverLookedAt) {
  machine::TestLine& line = connect();
  kit::pcboard_sys_state.local_connect = true;
  line.carrier_ = false;
  keys_later(3000, "k");
  EXPECT_EQ(kit::get_key(), 'k');
  kit::check_carrier();
  EXPECT_FALSE(kit::time_limits.logoff_pending);
  EXPECT_FALSE(kit::input_pending());
}

// The elapsed time of 0 shows that the check returns before its two-second grace, not just without
// a logoff.
TEST_F(KeyInputTest, NoCarrierCheckAfterTheExitReport) {
  machine::TestLine& line = connect();
  line.carrier_ = false;
  kit::exit_state.exit_reported = true;
  kit::check_carrier();
  EXPECT_FALSE(kit::time_limits.logoff_pending);
  EXPECT_EQ(elapsed_ms(), 0);
}

TEST_F(KeyInputTest, InputPending) {
  machine::TestLine& line = connect();
  EXPECT_FALSE(kit::input_pending());
  kit::output.type_ahead = "x";
  EXPECT_TRUE(kit::input_pending());
  kit::output.type_ahead.clear();
  line.feed("y");
  EXPECT_TRUE(kit::input_pending());
  // Takes the y away, so that the missing carrier is the only thing left to report.
  kit::get_key();
  line.carrier_ = false;
  EXPECT_TRUE(kit::input_pending());  // a gone caller is something to act on
}

// Running out of time gives 255, the same value as a local key that is no key. A waiting key costs
// no time, and one that arrives at 700 ms ends the wait early.
TEST_F(KeyInputTest, GetKeyWithin) {
  EXPECT_EQ(kit::get_key_within(2000), 255);
  EXPECT_GE(elapsed_ms(), 2000);
  EXPECT_LE(elapsed_ms(), 2100);
  std::int64_t before = elapsed_ms();
  machine::keyboard_push_text("k");
  EXPECT_EQ(kit::get_key_within(2000), 'k');
  EXPECT_EQ(elapsed_ms(), before);
  keys_later(700, "m");
  EXPECT_EQ(kit::get_key_within(2000), 'm');
  EXPECT_LT(elapsed_ms(), before + 800);
}

// The clock starts in the last second of the day. The wait is given up when midnight passes, so it
// ends within 600 ms instead of lasting its full two seconds.
TEST_F(KeyInputTest, GetKeyWithinAcrossMidnightGivesUp) {
  test::reset_all(machine::DateTime{2026, 12, 22, 23, 59, 59, 50});
  EXPECT_EQ(kit::get_key_within(2000), 255);
  EXPECT_LE(elapsed_ms(), 600);
}

// With local_keys_only set the caller's c is left on the line, not thrown away: it does not count
// as pending, and it is the first key returned once the flag is cleared.
TEST_F(KeyInputTest, SysopAnswersAloneWhileLocalKeysOnly) {
  machine::TestLine& line = connect();
  line.feed("c");
  kit::sysop_keys.local_keys_only = true;
  EXPECT_FALSE(kit::input_pending());
  keys_later(1000, "s");
  EXPECT_EQ(kit::get_key(), 's');
  kit::sysop_keys.local_keys_only = false;
  EXPECT_EQ(kit::get_key(), 'c');
}

// The Alt-I call reads the file name from the keyboard itself and returns 255. The file then
// supplies a and b as keys that are not the caller's. Its end is found only when a third key is
// wanted; the wait then goes back to the keyboard and gets the z.
TEST_F(KeyInputTest, KeysFromTheInputFileUntilItEnds) {
  std::string dir = test::make_temp_dir();
  test::write_file(dir + "/keys.txt", "ab");
  machine::keyboard_push_extended(0x17);  // Alt-I asks for the file name
  machine::keyboard_push_text("keys.txt\r");
  EXPECT_EQ(kit::get_key(), 255);
  ASSERT_TRUE(kit::sysop_keys.input_file_active);
  EXPECT_EQ(kit::get_key(), 'a');
  EXPECT_FALSE(kit::key_input.key_from_caller);
  EXPECT_EQ(kit::get_key(), 'b');
  keys_later(1000, "z");
  EXPECT_EQ(kit::get_key(), 'z');
  EXPECT_FALSE(kit::sysop_keys.input_file_active);
}

TEST_F(KeyInputTest, KeyboardTimeExpired) {
  machine::TestLine& line = connect();
  kit::keyboard_time_expired();
  EXPECT_TRUE(kit::time_limits.logoff_pending);
  EXPECT_EQ(line.sent(), "\r\nKeyboard Time Expired!\r\n");
}

// Only 1 takes the singular; 0 is written with minutes.
TEST_F(KeyInputTest, DisconnectWarningEndings) {
  struct Row {
    std::int16_t minutes;
    const char* text;
  };
  const Row rows[] = {
      {1, "Warning: Automatic disconnect in (1) minute!\r\n"},
      {3, "Warning: Automatic disconnect in (3) minutes!\r\n"},
      {0, "Warning: Automatic disconnect in (0) minutes!\r\n"},
  };
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    kit::disconnect_warning(r.minutes);
    EXPECT_EQ(line.sent(), r.text);
  }
}

// The number changes the colour in force to green, so red has to be sent a second time for the
// rest of the line.
TEST_F(KeyInputTest, DisconnectWarningColours) {
  machine::TestLine& line = connect();
  kit::pcboard_sys_state.graphics_mode = true;
  kit::disconnect_warning(2);
  EXPECT_EQ(line.sent(), "\x1b[1;31mWarning: Automatic disconnect in (\x1b[1;32m2\x1b[1;31m) minutes!\r\n");
}

// When the connect speed is below the speed to the modem, DTR is held for five seconds before it
// drops. Equal speeds drop it at once.
TEST_F(KeyInputTest, HangUpWaitsForASlowerCaller) {
  struct Row {
    const char* connect;
    const char* dte;
    std::int64_t wait_ms;
  };
  const Row rows[] = {{"2400 ", "19200", 5000}, {"19200", "19200", 0}};
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    kit::sys_set_text(kit::sys_field::connect_speed, 5, r.connect);
    kit::sys_set_text(kit::sys_field::dte_speed, 5, r.dte);
    ASSERT_TRUE(line.dtr_);
    bool dtr_before = false;
    // Looks at DTR 100 ms before the wait should end, to show that the wait comes before the drop
    // and not after it.
    if (r.wait_ms > 0) later(r.wait_ms - 100, [&] { dtr_before = line.dtr_; });
    kit::hang_up();
    EXPECT_FALSE(line.dtr_) << r.connect;
    EXPECT_GE(elapsed_ms(), r.wait_ms) << r.connect;
    EXPECT_LT(elapsed_ms(), r.wait_ms + 100) << r.connect;
    if (r.wait_ms > 0) {
      EXPECT_TRUE(dtr_before) << r.connect;
    }
  }
}

// The exact text matters: the line ends and the lone carriage return go out before the command,
// and a carriage return ends it. The command is sent first and DTR is low at the end, with at
// least 1600 ms of pauses in all.
TEST_F(KeyInputTest, GoOffHookSendsTheModemCommand) {
  machine::TestLine& line = connect();
  kit::pcboard_dat.off_hook_command = "ATH1M0";
  kit::go_off_hook();
  EXPECT_EQ(line.sent(), "\r\n\r\n\rATH1M0\r");  // "Going Off-Hook ..." is local only
  EXPECT_NE(machine::video_page_text().find("Going Off-Hook ..."), std::string::npos);
  EXPECT_TRUE(kit::comm.ignore_cts);
  EXPECT_FALSE(line.dtr_);
  EXPECT_GE(elapsed_ms(), 1600);
}

TEST_F(KeyInputTest, GoOffHookDoesNothingForALocalCaller) {
  machine::TestLine& line = connect();
  kit::pcboard_sys_state.local_connect = true;
  kit::pcboard_dat.off_hook_command = "ATH1";
  kit::go_off_hook();
  EXPECT_EQ(line.sent(), "");
  EXPECT_EQ(machine::video_page_text().find("Off-Hook"), std::string::npos);
  EXPECT_FALSE(kit::comm.ignore_cts);
  EXPECT_EQ(elapsed_ms(), 0);
}

}  // namespace
}  // namespace console_test
