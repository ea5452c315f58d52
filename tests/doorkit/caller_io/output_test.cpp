// Caller output: what the caller receives, what the sysop's screen shows, and
// the one local key taken per text.
#include "doorkit/caller_io/output.h"

#include <string>

#include "doorkit/caller_io/key_input.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "machine/term/console.h"
#include "platform/screen.h"
#include "tests/doorkit/caller_io/caller_io_fixture.h"

namespace console_test {
namespace {

using OutputTest = CallerIoTest;

TEST_F(OutputTest, LineReachesCallerAndLocalScreenAndCounts) {
  machine::TestLine& line = connect();
  // Starting from 5 rather than 0 shows that the count is added to and not set afresh: the line
  // end of "Hello" makes it 6, and "there", which has none, leaves it there.
  kit::output.line_counter = 5;
  kit::display_line("Hello");
  kit::display_text("there");
  EXPECT_EQ(line.sent(), "Hello\r\nthere");
  EXPECT_EQ(screen_row(1), "Hello");
  EXPECT_EQ(screen_row(2), "there");
  // Only line ends count; three in a row count three.
  EXPECT_EQ(kit::output.line_counter, 6);
  kit::new_line();
  kit::new_line();
  kit::new_line();
  EXPECT_EQ(kit::output.line_counter, 9);
}

TEST_F(OutputTest, LocalCallerGetsNothingOnThePort) {
  machine::TestLine& line = connect();
  // Set after connect(), so a line is there and its empty record shows that the local flag alone
  // keeps the text off the port.
  kit::pcboard_sys_state.local_connect = true;
  kit::display_line("only here");
  EXPECT_EQ(line.sent(), "");
  EXPECT_EQ(screen_row(1), "only here");
}

// The caller gets all four bytes, but on the local screen the line feed is the whole effect: the
// cursor goes from row 1 to row 2 and "abc" is not drawn.
TEST_F(OutputTest, LeadingLineFeedIsShownLocallyAsLineFeedOnly) {
  machine::TestLine& line = connect();
  kit::display_text("\nabc");
  EXPECT_EQ(line.sent(), "\nabc");
  EXPECT_EQ(screen_row(1), "");
  EXPECT_EQ(screen_row(2), "");
  EXPECT_EQ(platform::screen_row(), 2);
}

TEST_F(OutputTest, BellAtTheStartFollowsTheCallerAlarm) {
  struct Row {
    const char* alarm;
    const char* text;
    int local_bells;
  };
  const Row rows[] = {
      {" 0", "\a", 0},    // alarm off: the caller's terminal beeps, the sysop's stays silent
      {"-1", "\a", 1},    // alarm on
      {" 0", "a\ab", 1},  // a bell inside a text always sounds locally
  };
  for (const Row& r : rows) {
    // The rows share one test body, so the fixture is set up again for each; bells are compared as
    // totals, and one left from an earlier row would spoil the next.
    SetUp();
    machine::TestLine& line = connect();
    // The flag is stored as two characters of text, "-1" for on and " 0" for off, so it is written
    // as text of width 2.
    kit::sys_set_text(kit::sys_field::caller_alarm_flag, 2, r.alarm);
    kit::display_text(r.text);
    EXPECT_EQ(line.sent(), r.text) << r.alarm << " " << r.text;
    EXPECT_EQ(machine::console_bell_count(), r.local_bells) << r.alarm << " " << r.text;
  }
}

TEST_F(OutputTest, DisplayOffStillFeedsCallerAndCapture) {
  // The capture name has no directory, yet the file is read back under dir, so the directory must
  // be made before open_capture().
  std::string dir = test::make_temp_dir();
  machine::TestLine& line = connect();
  kit::environment.capture_file_name = "DEBUG.OUT";
  kit::open_capture();
  ASSERT_TRUE(kit::sysop_keys.capture_on);
  kit::sys_set_flag(kit::sys_field::display_flag, false);
  kit::display_line("secret");
  kit::close_capture();
  EXPECT_EQ(line.sent(), "secret\r\n");
  EXPECT_EQ(test::read_file(dir + "/DEBUG.OUT"), "secret\r\n");
  // The whole page is searched, not one row, so the text would be found wherever the cursor had
  // put it.
  EXPECT_EQ(machine::video_page_text().find("secret"), std::string::npos);
}

TEST_F(OutputTest, NoLocalEchoLeavesTheScreenToTheHost) {
  machine::TestLine& line = connect();
  kit::comm.local_echo = false;
  kit::display_line("hosted");
  EXPECT_EQ(line.sent(), "hosted\r\n");
  EXPECT_EQ(machine::video_page_text().find("hosted"), std::string::npos);
}

// Near the bottom a long text is cut at column 80 and the character after the
// cut sent alone; each part is another display_text, so each looks at the
// keyboard once more.
TEST_F(OutputTest, LongTextNearTheBottomIsSplitAtTheRightEdge) {
  struct Row {
    int row;
    int keys_taken;
  };
  // Both rows start at column 70, where eleven characters reach column 80, so K ends the row and
  // "l" opens the next. At row 22 the text goes out in three parts and takes x, y and z; at row 20
  // it goes out whole and takes only x.
  const Row rows[] = {{22, 3}, {20, 1}};
  const std::string text =
      "abcdefghij"
      "K"
      "lmnopqrstuvwxyz1234";  // 30
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    machine::keyboard_push_text("xyz");
    platform::screen_goto(70, r.row);
    kit::display_text(text);
    EXPECT_EQ(line.sent(), text);
    EXPECT_EQ(kit::output.type_ahead.size(), static_cast<std::size_t>(r.keys_taken)) << "row " << r.row;
    // The string counts from 0, so index 69 is column 70.
    EXPECT_EQ(screen_row(r.row).substr(69), "abcdefghijK") << "row " << r.row;
    EXPECT_EQ(screen_row(r.row + 1), "lmnopqrstuvwxyz1234") << "row " << r.row;
  }
}

TEST_F(OutputTest, TextOnTheStatusRowsScrollsTheWindowInstead) {
  connect();
  kit::status_line.status_line_shown = true;
  platform::screen_window_bottom(23);
  platform::screen_goto(1, 23);
  platform::local_write("above");
  platform::screen_goto(1, 24);
  platform::local_write("STATUS 24");
  platform::screen_goto(1, 25);
  platform::local_write("STATUS 25");
  // The cursor is put on a status row on purpose. Writing there must scroll rows 1 to 23 up by
  // one, which moves "above" to 22, and put the text on row 23 at the same column 4, hence the
  // three leading spaces.
  platform::screen_goto(4, 24);
  kit::display_text("text");
  EXPECT_EQ(screen_row(22), "above");
  EXPECT_EQ(screen_row(23), "   text");
  EXPECT_EQ(screen_row(24), "STATUS 24");
  EXPECT_EQ(screen_row(25), "STATUS 25");
}

TEST_F(OutputTest, EmptyTextStillTakesOneLocalKey) {
  machine::keyboard_push_text("ab");
  kit::display_text("");
  EXPECT_EQ(kit::output.type_ahead, "a");
  kit::display_text("");
  EXPECT_EQ(kit::output.type_ahead, "ab");
}

TEST_F(OutputTest, TypeAheadHoldsAtMost128Keys) {
  machine::keyboard_push_text(std::string(128, 'k') + "X");
  // One call for each of the 129 keys. The last call still takes the X off the keyboard but finds
  // 128 keys held and drops it, so both the buffer and the empty keyboard are checked.
  for (int i = 0; i < 129; ++i) kit::display_text("");
  EXPECT_EQ(kit::output.type_ahead, std::string(128, 'k'));
  EXPECT_FALSE(platform::local_key_pressed());
}

TEST_F(OutputTest, LocalKeysDuringOutput) {
  struct Row {
    const char* name;
    std::string keys;
    std::string type_ahead;
    std::int16_t line_counter;
  };
  // The second key string is split because c is a hex digit and would otherwise be read as part of
  // the \xE3 escape; 0xE3 is 227.
  const Row rows[] = {
      // Ctrl-K throws away the keys typed before it and aborts the output.
      {"ctrl-k", "ab\x0b", "\r", 2000},
      {"227 thrown away",
       "\xE3"
       "c",
       "c", 0},
  };
  for (const Row& r : rows) {
    SetUp();
    machine::keyboard_push_text(r.keys);
    // Each call takes one key, so there are as many calls as keys. The text has no line end, so a
    // line counter other than 0 can only come from a key.
    for (std::size_t i = 0; i < r.keys.size(); ++i) kit::display_text("x");
    EXPECT_EQ(kit::output.type_ahead, r.type_ahead) << r.name;
    EXPECT_EQ(kit::output.line_counter, r.line_counter) << r.name;
  }
}

// The key is handled at the start of the same display_text call, so that call's own text is
// already hidden locally while the caller still receives it. An extended key acts at once and is
// not kept as type-ahead.
TEST_F(OutputTest, ExtendedKeyActsBeforeTheTextIsShown) {
  machine::TestLine& line = connect();
  machine::keyboard_push_extended(0x43);  // F9: local display off
  kit::display_text("unseen");
  EXPECT_FALSE(kit::sys_flag(kit::sys_field::display_flag));
  EXPECT_EQ(line.sent(), "unseen");
  EXPECT_EQ(machine::video_page_text().find("unseen"), std::string::npos);
  EXPECT_TRUE(kit::output.type_ahead.empty());
}

TEST_F(OutputTest, SpacesAndInterrupt) {
  machine::TestLine& line = connect();
  kit::display_spaces(3);
  kit::display_space();
  // A count of zero sends nothing, so the total stays at 3 + 1 = 4 spaces.
  kit::display_spaces(0);
  EXPECT_EQ(line.sent(), "    ");
  kit::output.type_ahead = "abc";
  // This leaves the same state as a local Ctrl-K: the waiting keys give way to a single return,
  // and the line counter goes to 2000.
  kit::interrupt_output();
  EXPECT_EQ(kit::output.type_ahead, "\r");
  EXPECT_EQ(kit::output.line_counter, 2000);
}

TEST_F(OutputTest, LineEndNoticesALostCarrier) {
  machine::TestLine& line = connect();
  kit::environment.run_mode = 'R';
  // The carrier drops before the line end, and new_line() comes back only after the wait, so the
  // flag and the elapsed time can be checked straight away.
  line.carrier_ = false;
  kit::new_line();
  EXPECT_TRUE(kit::time_limits.logoff_pending);
  EXPECT_GE(elapsed_ms(), 2000);  // the grace period was waited out
}

}  // namespace
}  // namespace console_test
