// The sysop's extended keys: the key table, chat driven from both keyboards,
// the DOS shell on the test process service, and input from a file whose name
// only the sysop can give.
#include "doorkit/sysop/sysop_keys.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/caller_io/key_input.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/timing/time_limits.h"
#include "machine/dos/process.h"
#include "machine/pc/video.h"
#include "machine/term/console.h"
#include "platform/screen.h"
#include "tests/doorkit/caller_io/caller_io_fixture.h"

namespace {

using console_test::CallerIoTest;

// Scan codes as keyboard_push_extended takes them. The Shift-F keys run on from kShiftF1, so
// kShiftF1 + 9 is Shift-F10.
constexpr std::uint8_t kAltI = 0x17, kAltP = 0x19, kAltF = 0x21, kAltX = 0x2D, kAltB = 0x30, kAltN = 0x31,
                       kAltM = 0x32, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43,
                       kF10 = 0x44, kUp = 0x48, kDown = 0x50, kShiftF1 = 0x54;

// Chat sends green before the sysop's text and white before the caller's, and only when the typist
// changes, so two keys in a row from one side share one sequence.
const std::string kGreen = "\x1b[1;32m";
const std::string kWhite = "\x1b[1;37m";

class SysopKeysTest : public CallerIoTest {
 public:
  // Tests with a table call this again for each row, so that flags, log and files from one row do
  // not reach the next. After such a call dir_ names a new directory, and relative names such as
  // CALLER or NODES are looked up there.
  void SetUp() override {
    CallerIoTest::SetUp();
    dir_ = test::make_temp_dir();
    kit::pcboard_dat.caller_log_path = "CALLER";
    kit::door.program_name = "Ringdoor";
    kit::door.home_directory = dir_;
  }

  // A local function key, read as the door reads it while it waits for the caller.
  static std::uint8_t press(std::uint8_t scan, std::string_view then_typed = {}) {
    // Both pushes come before the read, so a prompt opened by the key finds its answer already
    // waiting. get_key acts on the function key itself, and when no other key follows it returns
    // 255.
    machine::keyboard_push_extended(scan);
    machine::keyboard_push_text(then_typed);
    return kit::get_key();
  }

  std::string caller_log() const { return test::read_file(dir_ + "/CALLER"); }

  // Row 1..25 of the local screen that holds `text`, 0 when none does.
  static int row_with(std::string_view text) {
    // The topmost match wins. Rows count from 1, which leaves 0 free to mean not found.
    for (int row = 1; row <= 25; ++row)
      if (screen_row(row).find(text) != std::string::npos) return row;
    return 0;
  }

  std::string dir_;
};

// Each key is pressed twice: the first press must flip the flag and its stored text, the second
// must bring the flag back.
TEST_F(SysopKeysTest, HostFlagKeysToggleAndTheStatusLineFollows) {
  struct Row {
    std::uint8_t scan;
    int field;
    std::string shown_when_on;  // on row 25 of the caller status
  };
  const Row rows[] = {
      {kF3, kit::sys_field::printer_flag, "  (P)"},
      {kF4, kit::sys_field::page_bell_flag, "  (B)"},
      {kF7, kit::sys_field::caller_alarm_flag, "  (A)"},
      {kF9, kit::sys_field::display_flag, ""},
  };
  for (const Row& r : rows) {
    SetUp();
    // With the alarm off at the start, the first F7 turns it on, which is the state shown_when_on
    // describes.
    kit::sys_set_flag(kit::sys_field::caller_alarm_flag, false);
    bool before = kit::sys_flag(r.field);
    std::string bytes_before = kit::sys_text(r.field, 2);
    EXPECT_EQ(press(r.scan), 255);
    EXPECT_NE(kit::sys_flag(r.field), before) << r.field;
    // The flag is kept as two characters, "-1" for on and " 0" for off, so the text is checked as
    // well as the boolean.
    EXPECT_EQ(kit::sys_text(r.field, 2), before ? " 0" : "-1") << r.field;
    if (!r.shown_when_on.empty()) {
      EXPECT_EQ(screen_row(25).substr(0, 5), r.shown_when_on) << r.field;
    }
    press(r.scan);
    EXPECT_EQ(kit::sys_flag(r.field), before) << r.field;
    // The second press writes one of the two standard texts and does not restore old bytes: a
    // field that held anything but "-1" ends as " 0".
    EXPECT_EQ(kit::sys_text(r.field, 2), bytes_before == "-1" ? "-1" : " 0") << r.field;
  }
}

TEST_F(SysopKeysTest, SysopFlagKeysToggleAgainstTheirLetter) {
  struct Row {
    char start;
    std::vector<std::uint8_t> keys;
    std::string flags;  // the flag after each key
  };
  // A key writes its own letter unless that letter is already there, in which case it writes a
  // blank. From 'X', Alt-N first replaces the X with N, and the second Alt-N clears it. Alt-X,
  // Alt-N, Alt-X never meets its own letter, so the result is "XNX".
  const Row rows[] = {
      {' ', {kAltN, kAltN}, "N "},
      {'X', {kAltN, kAltN}, "N "},
      {' ', {kAltX, kAltN, kAltX}, "XNX"},
  };
  for (const Row& r : rows) {
    SetUp();
    kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::sysop_flag] = static_cast<std::uint8_t>(r.start);
    std::string seen;
    for (std::uint8_t key : r.keys) {
      press(key);
      seen += static_cast<char>(kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::sysop_flag]);
    }
    EXPECT_EQ(seen, r.flags) << r.start;
  }
}

TEST_F(SysopKeysTest, PrinterEchoAndCaptureFile) {
  press(kAltP);
  EXPECT_TRUE(kit::sysop_keys.printer_echo);
  press(kAltP);
  EXPECT_FALSE(kit::sysop_keys.printer_echo);

  kit::environment.capture_file_name = "DEBUG.OUT";
  press(kAltF);
  EXPECT_TRUE(kit::sysop_keys.capture_on);
  kit::display_text("seen by the caller");
  press(kAltF);
  EXPECT_FALSE(kit::sysop_keys.capture_on);
  kit::display_text(" and not captured");
  // The exact comparison shows both limits of the capture: text displayed after the second Alt-F
  // is absent, and the file can be read in full as soon as capture is off.
  EXPECT_EQ(test::read_file(dir_ + "/DEBUG.OUT"), "seen by the caller");

  // A capture file that cannot be made leaves capture off, silently.
  kit::environment.capture_file_name = "NOFOLDER\\DEBUG.OUT";
  press(kAltF);
  EXPECT_FALSE(kit::sysop_keys.capture_on);
}

TEST_F(SysopKeysTest, ArrowKeysAdjustCreditWithTheEventClampReapplied) {
  struct Row {
    const char* name;
    bool event;
    std::vector<std::uint8_t> keys;
    std::int16_t credit;
    std::int16_t left_change;
  };
  // Each arrow is worth five minutes of credit. Under the event the three ups are still recorded
  // as 15, but the time left does not move, because the clamp takes the same amount off the time
  // allowed.
  const Row rows[] = {
      {"three times up", false, {kUp, kUp, kUp}, 15, 15},
      {"down", false, {kDown}, -5, -5},
      {"up against an event 30 minutes away", true, {kUp, kUp, kUp}, 15, 0},
      {"down under an event", true, {kDown}, -5, -5},
  };
  for (const Row& r : rows) {
    SetUp();
    kit::environment.run_mode = '-';
    if (r.event) {
      kit::pcboard_dat.event_active = true;
      kit::pcboard_dat.event_time = "10:30";
      kit::pcboard_dat.event_lead_minutes = 0;
      kit::check_event(false);  // as door_start leaves it: 30 minutes left
    }
    // Read after the clamp, so left_change counts only what the keys do. With the event 30 minutes
    // away, three ups leave 30, and one down gives 25.
    std::int16_t left = kit::minutes_left();
    for (std::uint8_t key : r.keys) press(key);
    EXPECT_EQ(kit::sys_word(kit::sys_field::credit_minutes), r.credit) << r.name;
    EXPECT_EQ(kit::minutes_left(), left + r.left_change) << r.name;
    if (r.event) {
      EXPECT_LE(kit::minutes_left(), kit::minutes_to_event()) << r.name;
    }
  }
}

TEST_F(SysopKeysTest, ShiftFunctionKeysTypeMacros) {
  // Entry 0 belongs to Shift-F1 and entry 9 to Shift-F10. The entries between them stay empty,
  // which the Shift-F3 row relies on.
  kit::pcboard_dat.sysop_macros[0] = "Hello from the sysop!";
  kit::pcboard_dat.sysop_macros[9] = "Ten";
  struct Row {
    std::uint8_t scan;
    std::string type_ahead;
  };
  const Row rows[] = {
      {kShiftF1, "Hello from the sysop!\r"},
      {kShiftF1 + 2, "\r"},  // Shift-F3: an empty macro line is a lone Enter
      {kShiftF1 + 9, "Ten\r"},
  };
  for (const Row& r : rows) {
    // The leftover text shows that a macro replaces what was queued and is not added to it.
    kit::output.type_ahead = "left over";
    // Calling sysop_key directly leaves the macro in the type-ahead, where it can be inspected.
    // Going through press would let get_key take its first character.
    kit::sysop_key(r.scan);
    EXPECT_EQ(kit::output.type_ahead, r.type_ahead) << int{r.scan};
  }

  // The caller's input goes on as if the caller had typed it.
  machine::TestLine& line = connect();
  // The macro carries its own Enter, so input_line returns without another key. The command line
  // comes back in capitals, while the echo to the caller keeps the case of the macro.
  machine::keyboard_push_extended(kShiftF1);
  kit::input_line();
  EXPECT_EQ(kit::line_input.command_line, "HELLO FROM THE SYSOP!");
  EXPECT_NE(line.sent().find("Hello from the sysop!"), std::string::npos);
}

TEST_F(SysopKeysTest, F8LogsTheCallerOff) {
  machine::TestLine& line = connect();
  EXPECT_EQ(press(kF8), 255);
  EXPECT_TRUE(kit::time_limits.logoff_pending);
  EXPECT_NE(line.sent().find("Automatic Disconnect Completed!"), std::string::npos);
  EXPECT_NE(caller_log().find("      Automatic Disconnect Completed!"), std::string::npos);
  // A key is waiting from the caller, yet get_key must report the lost carrier: a pending log-off
  // takes precedence over input.
  line.feed("x");
  EXPECT_EQ(kit::get_key(), kit::carrier_lost_char);
}

TEST_F(SysopKeysTest, UnlistedKeysOnlyRedrawTheStatusLine) {
  struct Row {
    std::uint8_t scan;
    std::string row25_start;
  };
  // The first five keys show the ordinary caller view, which starts with the last date on. The
  // record holds "000101", year first, and the screen puts the year last. Home, PgUp and PgDn
  // switch to other views, but they too must leave all the state checked below alone.
  const Row rows[] = {
      {0x5E, " (01-01-00)"},  // Ctrl-F1
      {0x3B, " (01-01-00)"},  // F1
      {0x40, " (01-01-00)"},  // F6
      {0x4B, " (01-01-00)"},  // left arrow
      {0x68, " (01-01-00)"},  // Alt-F1
      {0x47, "  F3=Print"},   // Home: help
      {0x49, " Areas:"},      // PgUp: areas
      {0x51, "  C1: "},       // PgDn: account
  };
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    kit::user_state.security_level = 10;
    kit::put_field(kit::user_state.user_record, kit::user_field::last_date_on, 6, "000101");
    kit::status_line_start();
    // A copy of the whole record, compared byte by byte after the key, so a change to any field
    // shows up and not just one to the flags tested by name.
    kit::PcboardSys image = kit::pcboard_sys_state.pcboard_sys;
    // Values picked to be noticed: keys that interrupt the input replace the type-ahead with an
    // Enter and set the line counter to 2000, so "ab" and 5 must survive here.
    kit::output.type_ahead = "ab";
    kit::output.line_counter = 5;
    kit::sysop_key(r.scan);
    EXPECT_EQ(screen_row(25).substr(0, r.row25_start.size()), r.row25_start) << int{r.scan};
    EXPECT_EQ(std::string(image.bytes, image.bytes + 128),
              std::string(kit::pcboard_sys_state.pcboard_sys.bytes, kit::pcboard_sys_state.pcboard_sys.bytes + 128))
        << int{r.scan};
    EXPECT_EQ(kit::output.type_ahead, "ab") << int{r.scan};
    EXPECT_EQ(kit::output.line_counter, 5) << int{r.scan};
    EXPECT_FALSE(kit::time_limits.logoff_pending || kit::sysop_keys.chat_active || kit::sysop_keys.printer_echo ||
                 kit::sysop_keys.capture_on || kit::sysop_keys.input_file_active)
        << int{r.scan};
    // The status line is for the sysop's screen alone, so redrawing it must put nothing on the
    // caller's line.
    EXPECT_EQ(line.sent(), "") << int{r.scan};
  }
}

// The list stays on the screens until the sysop presses a key; only then is
// the output interrupted (and the menu drawn again over the list). The key
// that ends the hold is taken, unless it is a function key, which then acts.
TEST_F(SysopKeysTest, AltMHoldsTheNodeListUntilTheSysopPressesAKey) {
  machine::TestLine& line = connect();
  // Fixed-width record: the name is padded to 25 characters and the city to 24. The list shows
  // them trimmed, as "JOHN DOE (HOBOKEN)".
  std::string record = "A 1 " + kit::pad_to("JOHN DOE", 25) + kit::pad_to("HOBOKEN", 24);
  test::write_file(dir_ + "/NODES", record);
  kit::pcboard_dat.node_status_path = "NODES";
  struct Row {
    const char* name;
    bool extended;
    std::uint8_t key;
    bool left_waiting;
  };
  for (const Row& r : {Row{"a letter", false, 'x', false}, Row{"F4", true, kF4, true}}) {
    SCOPED_TRACE(r.name);
    // What the hold looks like can only be sampled from inside it, because press does not return
    // before the sysop's key. The scheduled callback fills this in and then supplies that key.
    struct Seen {
      const Row* row;
      std::string type_ahead;
      bool list_shown = false;
      bool hint_shown = false;
    } seen{&r, {}, {}, {}};
    // A minute later, while the door holds the list, the sysop has read it.
    machine::clock_schedule(
        60000,
        [](void* context) {
          // The context points at a local of the loop body. That holds because press waits for the
          // key pushed here, so the callback has run before seen goes out of scope.
          auto& s = *static_cast<Seen*>(context);
          s.type_ahead = kit::output.type_ahead.str();
          s.list_shown = row_with("JOHN DOE (HOBOKEN)") != 0;
          s.hint_shown = row_with("(Any key returns to the caller)") != 0;
          if (s.row->extended)
            machine::keyboard_push_extended(s.row->key);
          else
            machine::keyboard_push_text(std::string(1, static_cast<char>(s.row->key)));
        },
        &seen);
    // Drops what the previous row sent, so the list found below was sent for this row.
    line.take_sent();
    press(kAltM);
    EXPECT_TRUE(seen.list_shown);
    EXPECT_TRUE(seen.hint_shown);
    EXPECT_EQ(seen.type_ahead, "");
    EXPECT_NE(line.sent().find("JOHN DOE (HOBOKEN)"), std::string::npos);
    EXPECT_EQ(line.sent().find("Any key"), std::string::npos);  // the sysop's hint only
    // The callback saw an empty type-ahead during the hold, so this Enter was queued only after
    // the sysop's key. Queued earlier, it would have ended the caller's input while the list was
    // still being read.
    EXPECT_EQ(kit::output.type_ahead, "\r");
    EXPECT_EQ(kit::output.line_counter, 2000);
    // The letter is used up by ending the hold. F4 stays in the keyboard buffer, where the next
    // read finds it and acts on it.
    EXPECT_EQ(machine::keyboard_key_waiting(), r.left_waiting);
    if (r.left_waiting) {
      machine::Key key = machine::keyboard_read_key();
      EXPECT_EQ(key.scan, r.key);
    }
    // Without this the Enter from the first row would still be queued, and the second row's
    // callback would not see an empty type-ahead.
    kit::output.type_ahead.clear();
    kit::output.line_counter = 1;
  }
}

TEST_F(SysopKeysTest, AltBShowsStackAndHeapOnTheLocalScreenOnly) {
  machine::TestLine& line = connect();
  // Clearing the screen puts the figures on row 1, where they are looked for.
  platform::screen_clear();
  press(kAltB);
  EXPECT_EQ(line.sent(), "");
  std::string shown = screen_row(1);
  std::size_t slash = shown.find('/');
  ASSERT_NE(slash, std::string::npos) << shown;
  EXPECT_GT(slash, 0u);
  // The row must hold nothing but digits and the slash. The numbers themselves depend on the
  // machine, so only their form is checked.
  EXPECT_EQ(shown.find_first_not_of("0123456789/"), std::string::npos) << shown;
}

// --- chat ---------------------------------------------------------------

class ChatTest : public SysopKeysTest {
 public:
  // connect gives a new line each time, so line_ is taken afresh on each call and pointers from an
  // earlier row must not be used. The cleared screen keeps old chat rows out of row_with.
  void SetUp() override {
    SysopKeysTest::SetUp();
    line_ = &connect();
    kit::pcboard_sys_state.graphics_mode = true;
    platform::screen_clear();
  }

  // Schedules each step at 100 ms intervals: text typed locally or by the
  // caller; then presses F10 and returns when chat is over.
  struct Step {
    bool caller;
    std::string text;
  };
  // The steps are scheduled first because press(kF10) does not return until chat ends. Something
  // must therefore end it: an ESC from the sysop among the steps, or an event scheduled before
  // this call. The first step runs at 100 ms, the second at 200 ms, and the text of one step
  // arrives in a single burst.
  void chat(const std::vector<Step>& steps) {
    std::int64_t at = 100;
    for (const Step& step : steps) {
      if (step.caller) {
        // The callback holds its own copy of the text, so it does not depend on the steps still
        // existing when it runs.
        std::string text = step.text;
        later(at, [this, text] { line_->feed(text); });
      } else {
        keys_later(at, step.text);
      }
      at += 100;
    }
    press(kF10);
  }

  // What the caller received between the start and the end of chat.
  std::string chat_bytes() const {
    // The slice runs from the line after the start message up to the words of the end message. It
    // therefore includes the line break and the colour change that chat sends just before the end
    // message.
    const std::string& sent = line_->sent();
    std::size_t from = sent.find("Sysop CHAT active at 10:00");
    // No time is given here because a chat can run for minutes, as the time-limit test does, and
    // then ends later than 10:00.
    std::size_t to = sent.find("Sysop CHAT ended at");
    if (from == std::string::npos || to == std::string::npos) return "(no chat)";
    from = sent.find('\n', from) + 1;
    return sent.substr(from, to - from);
  }

  // The local rows of the conversation, below the "Press (ESC)" row.
  std::vector<std::string> chat_rows(int count) const {
    // When the "Press (ESC)" row is not on the screen, row_with gives 0 and the rows are taken
    // from the top of the screen, so the comparison fails instead of reading outside it.
    int first = row_with("Press (ESC) to exit chat mode.") + 1;
    std::vector<std::string> rows;
    for (int row = first; row < first + count; ++row) rows.push_back(screen_row(row));
    return rows;
  }

  machine::TestLine* line_ = nullptr;
};

TEST_F(ChatTest, BothSidesTypeInTheirColours) {
  // Turned off first, so the check at the end proves that chat itself switched the display on.
  kit::sys_set_flag(kit::sys_field::display_flag, false);
  // The caller's ESC has no effect: the sysop's " there" still follows it in the same chat. The
  // last ESC, from the sysop, ends it.
  chat({{false, "Hi"}, {true, "yo"}, {true, "\x1b"}, {false, " there"}, {true, "!"}, {false, "\x1b"}});
  EXPECT_EQ(chat_bytes(),
            kGreen + "Hi" + kWhite + "yo" + kGreen + " there" + kWhite + "!" + kGreen + "\r\n" + kWhite);
  const std::string& sent = line_->sent();
  EXPECT_EQ(sent.find("Press (ESC)"), std::string::npos);
  // The last bytes sent reset the colours, so neither chat colour stays in force for the caller.
  EXPECT_EQ(sent.substr(sent.size() - 4), "\x1b[0m");
  EXPECT_EQ(screen_row(row_with("Press (ESC)")), "Press (ESC) to exit chat mode.  Sysop CHAT active at 10:00");
  // Both sides share one row: the text runs on from one typist to the other, and only the colour
  // tells them apart.
  EXPECT_EQ(chat_rows(2), (std::vector<std::string>{"Hiyo there!", "Sysop CHAT ended at 10:00"}));
  std::string log = caller_log();
  EXPECT_NE(log.find("      Sysop CHAT active at 10:00"), std::string::npos);
  EXPECT_NE(log.find("      Sysop CHAT ended at 10:00"), std::string::npos);
  // Chat forced the display on and left it on; the interrupted input ends.
  EXPECT_TRUE(kit::sys_flag(kit::sys_field::display_flag));
  EXPECT_FALSE(kit::sysop_keys.chat_active);
  EXPECT_EQ(kit::output.type_ahead, "\r");
  EXPECT_EQ(kit::output.line_counter, 2000);
}

TEST_F(ChatTest, Layout) {
  struct Row {
    const char* name;
    std::string typed;
    std::vector<std::string> rows;
    std::string caller_sees;  // without colours; empty to skip
  };
  // Sixteen times five characters makes 80, with blanks at columns 5, 10 and so on up to 80. The
  // blank at column 65 is too early to wrap, and the one at 70 is the first past 68, so the row
  // breaks after 70 characters. The local row shows 69, since its trailing blank is not part of
  // the text read back.
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "word ";
    return s;
  }();
  // Rubbing out sends backspace, blank, backspace, and stops at column 1 without going back to the
  // row above. A blank that arrives when column 78 is full causes the break and is itself dropped.
  // The literals are split after \x7f and \xff because the d and b that follow are hex digits and
  // would be read as part of the escape.
  const Row rows[] = {
      {"a long run wraps after column 78",
       std::string(85, 'a'),
       {std::string(78, 'a'), std::string(7, 'a')},
       std::string(78, 'a') + "\r\n" + std::string(7, 'a')},
      {"a word after a blank wraps past column 68",
       words,
       {words.substr(0, 69), "word word"},
       words.substr(0, 70) + "\r\nword word "},
      {"a blank past column 78 starts the new line",
       std::string(78, 'b') + " c",
       {std::string(78, 'b'), "c"},
       std::string(78, 'b') + "\r\nc"},
      {"backspace and delete rub out",
       "ab\bc\x7f"
       "d",
       {"ad"},
       "ab\b \bc\b \bd"},
      {"backspace at column 1 does nothing", "x\r\b\by", {"x", "y"}, "x\r\ny"},
      {"line feed, Ctrl-Z and 255 are not shown",
       "a\n\x1a\xff"
       "b",
       {"ab"},
       "ab"},
  };
  for (const Row& r : rows) {
    SetUp();
    chat({{false, r.typed}, {false, "\x1b"}});
    std::vector<std::string> shown = chat_rows(static_cast<int>(r.rows.size()));
    EXPECT_EQ(shown, r.rows) << r.name;
    std::string plain;
    std::string bytes = chat_bytes();
    // Removes the colour sequences: i jumps to the closing m and the loop steps past it. This
    // relies on each sequence in the chat ending in m.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == 27) {
        i = bytes.find('m', i);
        continue;
      }
      plain += bytes[i];
    }
    // Ending the chat sends a line break of its own, hence the extra "\r\n" after each expected
    // text.
    EXPECT_EQ(plain, r.caller_sees + "\r\n") << r.name;
  }
}

TEST_F(ChatTest, OnlyTheSysopOrALostCallerEndsIt) {
  struct Row {
    const char* name;
    std::vector<Step> steps;
    // A plain function pointer is enough, since the lambdas in the table capture nothing. It is
    // null where the steps already contain the sysop's ESC.
    void (*at_end)(machine::TestLine&);  // run 50 ms after the steps
    bool logged_off;
    std::string message;
  };
  const Row rows[] = {
      {"ESC from the caller is ignored",
       {{true, "\x1b"}, {true, "still here"}, {false, "\x1b"}},
       nullptr,
       false,
       ""},
      {"F10 inside chat does not start another, ESC after it ends it",
       {{true, "a"}},
       [](machine::TestLine&) {
         // The F10 is read while chat is active. The count of start messages below must stay at 1,
         // and the ESC queued behind it must still end the chat.
         machine::keyboard_push_extended(kF10);
         machine::keyboard_push_text("\x1b");
       },
       false,
       ""},
      {"the carrier drops",
       {{true, "bye"}},
       [](machine::TestLine& line) { line.carrier_ = false; },
       true,
       "Carrier Lost ..."},
      {"F8 during chat",
       {{true, "bye"}},
       [](machine::TestLine&) { machine::keyboard_push_extended(kF8); },
       true,
       "Automatic Disconnect Completed!"},
  };
  for (const Row& r : rows) {
    SetUp();
    // With one step, at 100 ms, end is 200 and the action runs at 250 ms, after the caller's text
    // has arrived. It has to be scheduled before chat is called, which returns only when the chat
    // is over.
    std::int64_t end = 100 * static_cast<std::int64_t>(r.steps.size() + 1);
    if (r.at_end != nullptr) {
      auto action = r.at_end;
      later(end + 50, [this, action] { action(*line_); });
    }
    chat(r.steps);
    EXPECT_FALSE(kit::sysop_keys.chat_active) << r.name;
    EXPECT_EQ(kit::time_limits.logoff_pending, r.logged_off) << r.name;
    EXPECT_EQ(count_of(line_->sent(), "Sysop CHAT active"), 1) << r.name;
    // A caller who is gone is sent nothing more; the sysop still sees it.
    const bool caller_gone = !line_->carrier_;
    EXPECT_EQ(count_of(line_->sent(), "Sysop CHAT ended"), caller_gone ? 0 : 1) << r.name;
    EXPECT_NE(machine::video_page_text().find("Sysop CHAT ended"), std::string::npos) << r.name;
    if (!r.message.empty()) {
      // The reason for the log-off must come before the end message. With the carrier gone the end
      // message is absent and find gives npos, the largest value, so the check then asks only that
      // the reason was sent.
      EXPECT_LT(line_->sent().find(r.message), line_->sent().find("Sysop CHAT ended")) << r.name;
    }
    // Picks its row by the start of the name, so renaming that row would silently drop this check.
    if (std::string(r.name).starts_with("ESC")) {
      EXPECT_NE(chat_bytes().find("still here"), std::string::npos);
    }
  }
}

// A caller line on which the sysop presses keys just as the door starts to
// send the caller something (here: the colour of the caller's next key).
class KeysDuringSend : public machine::TestLine {
 public:
  // The bytes are passed on first, then the end of everything sent is compared with the trigger.
  // Clearing local_keys makes it fire once; while local_keys is empty the line behaves like an
  // ordinary TestLine.
  int write(const std::uint8_t* bytes, int count) override {
    int written = TestLine::write(bytes, count);
    if (!local_keys.empty() && sent().ends_with(trigger)) {
      machine::keyboard_push_text(local_keys);
      local_keys.clear();
    }
    return written;
  }
  std::string trigger;
  std::string local_keys;
};

TEST_F(SysopKeysTest, EscTypedWhileTheCallersKeyIsSentEndsChat) {
  // The port takes ownership of the line, so the test keeps a reference for its callbacks. That
  // reference stays good only as long as the line is bound.
  auto owned = std::make_unique<KeysDuringSend>();
  KeysDuringSend& line = *owned;
  line.dtr_ = line.rts_ = true;
  machine::com_bind(0, std::move(owned));
  kit::sys_set_text(kit::sys_field::connect_speed, 5, "19200");
  kit::pcboard_sys_state.local_connect = false;
  kit::com_open();
  kit::pcboard_sys_state.graphics_mode = true;
  line.trigger = kWhite;
  keys_later(50, "a");  // green in force, so the caller's key is sent after a colour change
  later(100, [&line] {
    // Armed only now, together with the caller's key, so an earlier white sequence cannot set it
    // off. The y needs a change from green to white, and the ESC lands in the keyboard right after
    // that change is sent.
    line.local_keys = "\x1b";
    line.feed("y");
  });
  later(500, [&line] { line.feed("late"); });
  keys_later(900, "\x1b");  // a second ESC, so the chat ends either way
  press(kF10);
  std::size_t ended = line.sent().find("Sysop CHAT ended");
  ASSERT_NE(ended, std::string::npos);
  EXPECT_NE(line.sent().find("y"), std::string::npos);
  // If the ESC typed during the send were lost, chat would run on until the second one at 900 ms
  // and the text fed at 500 ms would be echoed.
  EXPECT_EQ(line.sent().find("late"), std::string::npos);
}

TEST_F(ChatTest, NoTimeLimitAndActivitySevenWhileChatting) {
  kit::environment.run_mode = '-';
  // One minute of keyboard time and two minutes allowed, against a chat of five minutes: both
  // limits run out well before the closing ESC.
  kit::pcboard_dat.keyboard_timeout = 1;
  kit::sys_set_word(kit::sys_field::time_allowed, 2);
  kit::status_line_start();
  char activity_seen = '?';
  // Sampled during the chat, since the status line may change once it is over. The row index
  // counts from 0, so 24 is row 25.
  later(150'000, [&activity_seen] { activity_seen = machine::video_row_text(24)[65]; });
  later(200'000, [this] { line_->feed("still talking"); });
  keys_later(300'000, "\x1b");
  press(kF10);
  EXPECT_EQ(activity_seen, '7');
  EXPECT_FALSE(kit::time_limits.logoff_pending);
  // The clock was not stopped: the caller's time has run out, and only the log-off was held back.
  EXPECT_LE(kit::minutes_left(), 0);
  EXPECT_EQ(line_->sent().find("Time Limit Exceeded!"), std::string::npos);
  EXPECT_EQ(line_->sent().find("Keyboard Time Expired!"), std::string::npos);
  EXPECT_NE(chat_bytes().find("still talking"), std::string::npos);
  // Once chat is over the limit applies again.
  kit::check_time_limit();
  EXPECT_TRUE(kit::time_limits.logoff_pending);
}

// --- DOS shell ------------------------------------------------------------

// A sysop terminal that takes no keys and remembers every screen it was shown.
class SysopTerminal : public machine::Console {
 public:
  // The terminal is handed over to the console, so the frames are shared with the test, which can
  // read them without reaching into the terminal.
  explicit SysopTerminal(std::shared_ptr<std::vector<std::string>> frames) : frames_(std::move(frames)) {}
  bool interactive() const override { return true; }
  // There is no descriptor to read from; the keys in these tests are pushed straight into the
  // keyboard.
  int input_fd() const override { return -1; }
  void read_input() override {}
  void present(const machine::VideoPage&) override { frames_->push_back(machine::video_page_text()); }
  void bell() override {}
  void suspend() override {}
  void resume() override {}
  void restore() override {}

 private:
  std::shared_ptr<std::vector<std::string>> frames_;
};

TEST_F(SysopKeysTest, DosShell) {
  struct Row {
    const char* name;
    bool terminal;
    std::string comspec;
    const char* login_shell;  // $SHELL, nullptr for unset
    int run_result;
    const char* runs;  // the program run, nullptr for none
  };
  // The program is taken from COMSPEC, then from $SHELL, then /bin/sh. The first row sets both of
  // the former to show that COMSPEC wins. A shell that fails to start, or is not run at all, still
  // goes through the same messages and the same return to the caller.
  const Row rows[] = {
      {"on the sysop's terminal", true, "/bin/sh", "/bin/bash", 0, "/bin/sh"},
      {"a shell that cannot be started", true, "C:\\NOSUCH.COM", nullptr, 2, "C:\\NOSUCH.COM"},
      {"no COMSPEC: the login shell", true, "", "/bin/bash", 0, "/bin/bash"},
      {"no COMSPEC and no login shell", true, "", nullptr, 0, "/bin/sh"},
      {"headless: no sysop terminal to run it on", false, "/bin/sh", nullptr, 0, nullptr},
  };
  const char* saved_shell = std::getenv("SHELL");
  const bool had_shell = saved_shell != nullptr;
  // Copied into a string, because the pointer from getenv need not stay valid once setenv or
  // unsetenv has run.
  const std::string login_shell = had_shell ? saved_shell : "";
  for (const Row& r : rows) {
    SetUp();
    if (r.login_shell != nullptr)
      setenv("SHELL", r.login_shell, 1);
    else
      unsetenv("SHELL");
    auto frames = std::make_shared<std::vector<std::string>>();
    if (r.terminal) machine::console_install(std::make_unique<SysopTerminal>(frames));
    machine::process_use_test_runner(true, r.run_result);
    machine::TestLine& line = connect();
    kit::environment.comspec = r.comspec;
    std::string elsewhere = test::make_temp_dir();  // the shell left the sysop somewhere else
    press(kF5);
    const machine::RunRecord* run = machine::process_last_run();
    ASSERT_EQ(run != nullptr, r.runs != nullptr) << r.name;
    if (run != nullptr) {
      EXPECT_EQ(run->program, r.runs) << r.name;
      EXPECT_EQ(run->tail, "") << r.name;
    }
    // The current directory was moved away just before F5, so this holds only if the door changes
    // back to its home directory, even in the row where no shell runs.
    EXPECT_EQ(machine::current_directory(), dir_) << r.name;
    EXPECT_NE(line.sent().find("Sysop exited to DOS at 10:00"), std::string::npos) << r.name;
    EXPECT_NE(line.sent().find("Sysop back from DOS at 10:00"), std::string::npos) << r.name;
    EXPECT_EQ(line.sent().find("Type EXIT"), std::string::npos) << r.name;
    EXPECT_NE(caller_log().find("      Sysop back from DOS at 10:00"), std::string::npos) << r.name;
    EXPECT_EQ(kit::output.type_ahead, "\r") << r.name;
    EXPECT_EQ(kit::output.line_counter, 2000) << r.name;
    if (r.terminal) {
      bool told = false;
      // The hint is on the screen only for a time, so each recorded frame is searched and not just
      // the last one. The line breaks around it require a row of its own.
      for (const std::string& frame : *frames)
        told = told || frame.find("\nType EXIT to return to Ringdoor\n") != std::string::npos;
      EXPECT_TRUE(told) << r.name;
    }
  }
  // The environment belongs to the whole process, so later tests would otherwise see the last
  // row's setting. An unset variable is put back as unset, not as an empty one.
  if (had_shell)
    setenv("SHELL", login_shell.c_str(), 1);
  else
    unsetenv("SHELL");
}

TEST_F(SysopKeysTest, ShellThatCannotComeHomeIsARunError) {
  machine::process_use_test_runner(true);
  // This directory is not created, so the shell itself succeeds and the way back home is the step
  // that fails.
  kit::door.home_directory = dir_ + "/gone";
  try {
    kit::sysop_key(kF5);
    ADD_FAILURE() << "no run error";
  } catch (const machine::RunError& error) {
    EXPECT_EQ(error.code, 3);
  }
}

// --- input from a file ----------------------------------------------------

TEST_F(SysopKeysTest, InputFileNameComesFromTheSysopOnly) {
  machine::TestLine& line = connect();
  test::write_file(dir_ + "/keys.txt", "ab\r\ncd");
  // The caller types a name of their own before and while the prompt waits.
  line.feed("evil.txt\r");
  later(300, [&line] { line.feed("worse.txt\r"); });
  keys_later(600, "keys.txt\r");
  EXPECT_EQ(press(kAltI), 255);
  // The caller sees the prompt even though only the sysop's keyboard can answer it.
  EXPECT_NE(line.sent().find("Input from what file:"), std::string::npos);
  EXPECT_TRUE(kit::sysop_keys.input_file_active);
  // The file name typed at the prompt must not be left behind as if it were a command from the
  // caller.
  EXPECT_EQ(kit::line_input.command_line, "");
  EXPECT_FALSE(kit::sysop_keys.local_keys_only);

  std::string keys;
  for (int i = 0; i < 6; ++i) {
    keys += static_cast<char>(kit::get_key());
    // Keys from the file count as local, so what depends on key_from_caller treats them like the
    // sysop's own typing.
    EXPECT_FALSE(kit::key_input.key_from_caller);
  }
  EXPECT_EQ(keys, "ab\r\ncd");
  // At its end the file closes and the caller's own keys come next.
  EXPECT_EQ(kit::get_key(), 'e');
  EXPECT_TRUE(kit::key_input.key_from_caller);
  EXPECT_FALSE(kit::sysop_keys.input_file_active);
}

TEST_F(SysopKeysTest, InputFileAnswersThatOpenNothing) {
  struct Row {
    const char* name;
    std::string answer;
  };
  const Row rows[] = {{"empty answer", "\r"}, {"missing file", "nosuch.txt\r"}};
  for (const Row& r : rows) {
    SetUp();
    press(kAltI, r.answer);
    EXPECT_FALSE(kit::sysop_keys.input_file_active) << r.name;
    // The flag must be cleared on the failing paths too; left set, it would keep the caller's keys
    // shut out after the prompt.
    EXPECT_FALSE(kit::sysop_keys.local_keys_only) << r.name;
  }
}

TEST_F(SysopKeysTest, AltIDuringTheFilesKeysClosesIt) {
  test::write_file(dir_ + "/keys.txt", "abc");
  press(kAltI, "keys.txt\r");
  ASSERT_TRUE(kit::sysop_keys.input_file_active);
  EXPECT_EQ(kit::get_key(), 'a');
  // Keys come from the file now; the sysop's Alt-I is read while output runs.
  machine::keyboard_push_extended(kAltI);
  // Displaying a character also polls the local keyboard, which is how Alt-I is noticed while
  // get_key takes its keys from the file.
  kit::display_char('a');
  EXPECT_FALSE(kit::sysop_keys.input_file_active);
  machine::keyboard_push_text("z");
  // The b and c still unread in the file are dropped: once it is closed, the next key comes from
  // the keyboard.
  EXPECT_EQ(kit::get_key(), 'z');
}

}  // namespace
