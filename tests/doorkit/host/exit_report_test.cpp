// The exit report for a caller the door logs off, the caller log and the
// printer, and the event hand-over with its file moves.
#include "doorkit/host/exit_report.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "machine/core/clock.h"
#include "machine/dos/dos_files.h"
#include "machine/pc/video.h"
#include "tests/support/door_board.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

namespace {

// As wide as a log entry, so entry(kRule) adds no padding and only the line end.
const std::string kRule(62, '*');

// The form of a caller log line: padded with blanks to 62 columns, then CR LF. The text must not
// be longer than 62 characters, because the unsigned subtraction would wrap to a huge count.
std::string entry(const std::string& text) { return text + std::string(62 - text.size(), ' ') + "\r\n"; }

// The door keeps its state in globals, so start() rebuilds the whole scene: clock, directory,
// environment, caller and user record. SetUp runs it once for each test, and tests that loop over
// rows call it again so that one row's log, screen output or settings do not reach the next.
class ExitReport : public ::testing::Test {
 protected:
  void SetUp() override { start(10, 17, 600); }
  // The variable belongs to the process, not to the fixture, so a printer set up by one test would
  // still be there for the next.
  void TearDown() override { unsetenv("RINGDOOR_LPT1"); }

  // JOHN DOE, logged on at `logon` (minute of the day), logged off at hh:mm.
  void start(int hh, int mm, int logon, int day = 22) {
    // The reset comes first, since everything after it writes into the state it clears. With the
    // defaults the clock stands at 10:17 and the logon at minute 600 (10:00), which gives the 17
    // minutes many tests look for.
    test::reset_all({2026, 12, day, hh, mm, 0, 0});
    dir = test::make_temp_dir();
    std::vector<const char*> argv = {"ringdoor", "door.cnf", "."};
    kit::init_environment(3, argv.data());
    line = &test::connect_remote_caller();
    kit::sys_set_word(kit::sys_field::logon_minute, static_cast<std::int16_t>(logon));
    // This text stays 10:00 whatever `logon` is; the report takes the minutes from logon_minute
    // and the last time on from here.
    kit::sys_set_text(kit::sys_field::logon_time, 5, "10:00");
    kit::pcboard_sys_state.first_name = "JOHN";
    kit::user_state.user_name = "JOHN DOE";
    // Year, month, day. It matches the default day, so a report on the 22nd adds to the 10 minutes
    // already charged, while one on another day starts the count again.
    kit::put_field(kit::user_state.user_record, kit::user_field::last_date_on, 6, "261222");
    kit::put_word(kit::user_state.user_record, kit::user_field::minutes_today, 10);
    kit::savestr(kit::pcboard_dat.caller_log_path, "CALLER");
    kit::pcboard_dat.printer_number = "1";
  }

  // Call it after start(), which replaces `dir` and resets the flag's record. The variable says
  // where printed text goes, and the flag makes the door print at all.
  void printer_on() {
    setenv("RINGDOOR_LPT1", (dir + "/printer").c_str(), 1);
    kit::sys_set_flag(kit::sys_field::printer_flag, true);
  }

  // The same relative name that start() puts in caller_log_path. A log that was never written
  // reads as an empty string.
  static std::string log() { return test::read_file("CALLER"); }
  static int minutes_today() { return kit::get_word(kit::user_state.user_record, kit::user_field::minutes_today); }
  std::string shown() { return test::without_escapes(line->sent()); }

  std::string dir;
  // Not owned. Each start() connects a new caller and sets it again.
  machine::TestLine* line = nullptr;
};

TEST_F(ExitReport, CallerLogEntriesOfTheExample) {
  kit::pcboard_dat.multi_node = true;
  kit::pcboard_dat.node_text = "2";
  kit::exit_report();
  // The whole log is compared, so this also fixes the order: minutes first, then the logoff line,
  // then the rule, with nothing before or after.
  EXPECT_EQ(log(),
            entry("      Minutes Used: 17") + entry("12-22-26 (10:17) (2) JOHN DOE Off Abnormally") + entry(kRule));
  EXPECT_TRUE(kit::exit_state.exit_reported);
  EXPECT_FALSE(kit::exit_state.event_ran);
  EXPECT_NE(shown().find("Minutes Used: 17\r\n\r\nThanks for calling, JOHN!\r\n"), std::string::npos) << shown();
  EXPECT_LT(kit::output.line_counter, -9000);  // no More prompt for the rest of the run
}

TEST_F(ExitReport, LogoffTextAndNodeOnTheLogLine) {
  struct Row {
    bool multi_node;
    char run_mode;
    std::string line;
  };
  // node_text is set in every row, so multi_node alone decides whether the node is logged. Without
  // it two blanks remain where "(2)" would stand between them. Of these run modes only 'G' counts
  // as an automatic logoff.
  const Row rows[] = {
      {false, '-', "12-22-26 (10:17)  JOHN DOE Off Abnormally"},
      {false, 'G', "12-22-26 (10:17)  JOHN DOE Off Automatically"},
      {true, 'R', "12-22-26 (10:17) (2) JOHN DOE Off Abnormally"},
  };
  for (const Row& r : rows) {
    start(10, 17, 600);
    kit::pcboard_dat.multi_node = r.multi_node;
    kit::pcboard_dat.node_text = "2";
    kit::environment.run_mode = r.run_mode;
    kit::exit_report();
    EXPECT_NE(log().find(entry(r.line)), std::string::npos) << r.line << "\n" << log();
  }
}

TEST_F(ExitReport, MinutesChargedToTheUserRecord) {
  struct Row {
    const char* name;
    int day, hh, mm, logon;
    const char* last_date_on;
    int credit;
    int shown_used;
    int minutes_today;
  };
  // Minutes used are the clock minus the logon, plus 1440 when that is negative: 00:15 is 15, less
  // 1420 is -1405, so 35. The credit lowers only the minutes charged, not the number shown. The
  // limits apply last: 10 + 20 - 100 is -70 and becomes 0, and 10 + 20 + 2000 is 2030 and becomes
  // 1440.
  const Row rows[] = {
      {"same day, with credit", 22, 10, 20, 600, "261222", 5, 20, 10 + 20 - 5},
      // The day changed: today's minutes start again and get those since midnight.
      {"over midnight", 23, 0, 15, 23 * 60 + 40, "261222", 0, 35, 15},
      {"over midnight, with credit", 23, 0, 15, 23 * 60 + 40, "261222", 5, 35, 10},
      {"first call of the day", 22, 10, 20, 600, "261130", 0, 20, 20},
      // Never a number outside the day: not below 0, not past 1440.
      {"credit beyond the minutes charged", 22, 10, 20, 600, "261222", 100, 20, 0},
      {"a credit taken back past the day", 22, 10, 20, 600, "261222", -2000, 20, 1440},
  };
  for (const Row& r : rows) {
    start(r.hh, r.mm, r.logon, r.day);
    kit::put_field(kit::user_state.user_record, kit::user_field::last_date_on, 6, r.last_date_on);
    kit::sys_set_word(kit::sys_field::credit_minutes, static_cast<std::int16_t>(r.credit));
    kit::exit_report();
    EXPECT_NE(shown().find("Minutes Used: " + std::to_string(r.shown_used) + "\r\n"), std::string::npos) << r.name;
    EXPECT_EQ(minutes_today(), r.minutes_today) << r.name;
    // The record gets the date of the logoff, not of the logon: a call begun on the 22nd and ended
    // after midnight is stored under the 23rd. The old 261130 is replaced as well.
    EXPECT_EQ(kit::get_field(kit::user_state.user_record, kit::user_field::last_date_on, 6),
              r.day == 23 ? "261223" : "261222")
        << r.name;
    EXPECT_EQ(kit::get_field(kit::user_state.user_record, kit::user_field::last_time_on, 5), "10:00") << r.name;
  }
}

TEST_F(ExitReport, OnlyATimeOfDayBecomesTheLastTimeOn) {
  struct Row {
    const char* logon_time;
    const char* last_time_on;
  };
  // 23:59 is the last minute of the day and is taken. An hour of 24, a minute of 60, letters and
  // blanks are all refused, and then the record keeps what it had.
  const Row rows[] = {
      {"23:59", "23:59"}, {"24:00", "09:15"}, {"12:60", "09:15"}, {"ab:cd", "09:15"}, {"     ", "09:15"},
  };
  for (const Row& r : rows) {
    start(10, 17, 600);
    // A time different from every logon_time below, so a field left alone can be told from one
    // that was written.
    kit::put_field(kit::user_state.user_record, kit::user_field::last_time_on, 5, "09:15");
    kit::sys_set_text(kit::sys_field::logon_time, 5, r.logon_time);
    kit::exit_report();
    EXPECT_EQ(kit::get_field(kit::user_state.user_record, kit::user_field::last_time_on, 5), r.last_time_on)
        << r.logon_time;
  }
}

TEST_F(ExitReport, ClosingFileUnlessTheCallerStackedAQuit) {
  test::write_file("GOODBYE", "Come back soon\r\n");
  for (const char* stacked : {"", "S 201", "Q", "QUIT"}) {
    start(10, 17, 600);
    // start() has just made a new temp directory, so the file has to be written after it.
    test::write_file("GOODBYE", "Come back soon\r\n");
    kit::savestr(kit::pcboard_dat.closing_file_name, "GOODBYE");
    kit::line_input.command_line = stacked;
    kit::exit_report();
    const bool quit = stacked[0] == 'Q';
    // Both sides are bools: the closing text must be missing exactly when the stacked command
    // starts with Q. The thanks and the log entry below come in either case.
    EXPECT_EQ(shown().find("Come back soon") == std::string::npos, quit) << stacked;
    EXPECT_NE(shown().find("Thanks for calling"), std::string::npos) << stacked;
    EXPECT_NE(log().find("Minutes Used: 17"), std::string::npos) << stacked;
  }
}

TEST_F(ExitReport, PrinterCopyWithoutEscapeSequences) {
  struct Row {
    std::string text;
    std::string printed;
  };
  // A sequence is dropped up to and including its final character, and one cut off by the end of
  // the text is dropped too. The "7X" literal is split because a hex escape takes every hex digit
  // that follows, so "\x1b7" would be read as one number.
  const Row rows[] = {
      {"\x1b[1;31mHELLO", "HELLO"},
      {"\x1b(BX", "X"},  // a character-set choice: ESC, an intermediate, the final
      {"\x1b"
       "7X",
       "X"},
      {"before\x1b[0m", "before"},
      {"cut\x1b[", "cut"},
      {"cut\x1b", "cut"},
      {"a\x1b[2;3Hb\x1b[Kc", "abc"},
      {"\xC4\xC4 high bytes stay", "\xC4\xC4 high bytes stay"},
  };
  for (const Row& r : rows) {
    start(10, 17, 600);
    printer_on();
    kit::print_line(r.text);
    EXPECT_EQ(test::read_file(dir + "/printer"), r.printed) << r.printed;
  }
}

TEST_F(ExitReport, LongLogTextIsCutInTheLogButPrintedWhole) {
  printer_on();
  // Longer than the 62 columns of the log, so the log and the printer must differ.
  const std::string text(80, 'L');
  kit::write_log(text);
  EXPECT_EQ(log(), std::string(62, 'L') + "\r\n");
  // The printer gets four blanks before the text, and neither the cut nor the padding of the log.
  EXPECT_EQ(test::read_file(dir + "/printer"), "    " + text + "\r\n");
}

TEST_F(ExitReport, EmptyLogPathStillPrints) {
  printer_on();
  kit::savestr(kit::pcboard_dat.caller_log_path, "");
  kit::log_message("Carrier Lost ...", false);
  EXPECT_EQ(log(), "");
  // Ten blanks: the four that write_log puts before printed text, and six that log_message adds,
  // as on the "Minutes Used" line.
  EXPECT_EQ(test::read_file(dir + "/printer"), "          Carrier Lost ...\r\n");
}

TEST_F(ExitReport, UnopenableLogAndPrinterDropTheEntrySilently) {
  kit::sys_set_flag(kit::sys_field::printer_flag, true);  // no printer set up
  // The folder does not exist, so the log cannot be created. The report must still run to its end
  // and thank the caller.
  kit::savestr(kit::pcboard_dat.caller_log_path, "NOFOLDER\\CALLER");
  kit::exit_report();
  EXPECT_TRUE(kit::exit_state.exit_reported);
  EXPECT_NE(shown().find("Thanks for calling"), std::string::npos);
}

TEST_F(ExitReport, DueEventIsHandedOver) {
  struct Row {
    const char* name;
    const char* old_bat;  // null: none
    bool with_event_sys;
  };
  // The clock is at 10:17 and the event at 10:15, so it is due in each row. An old EVENT.BAT makes
  // the rename fail, which leads to the copy. The event counts as run even when there is no
  // EVENT.SYS.
  const Row rows[] = {
      {"renamed", nullptr, true},
      {"copied over an old EVENT.BAT", "old event\r\n", true},
      {"nothing to move", nullptr, false},
  };
  for (const Row& r : rows) {
    start(10, 17, 600);
    kit::pcboard_dat.event_active = true;
    kit::pcboard_dat.event_time = "10:15";
    kit::pcboard_dat.event_no_clamp = true;
    if (r.with_event_sys) test::write_file("EVENT.SYS", "run the event\r\n");
    if (r.old_bat != nullptr) test::write_file("EVENT.BAT", r.old_bat);
    kit::exit_report();
    EXPECT_TRUE(kit::exit_state.event_ran) << r.name;
    EXPECT_EQ(test::read_file("EVENT.BAT"), r.with_event_sys ? "run the event\r\n" : "") << r.name;
    EXPECT_EQ(test::read_file("EVENT.SYS"), "") << r.name;
    // Searched as one string, so the two rules must stand directly around the event line.
    EXPECT_NE(log().find(entry(kRule) + entry("      Scheduled Event ran at 10:17") + entry(kRule)),
              std::string::npos)
        << r.name << log();
    // Only the log line of the event: the caller is not shown it.
    EXPECT_EQ(shown().find("Scheduled Event"), std::string::npos) << r.name;
  }
}

TEST_F(ExitReport, EventNotYetDueStaysPut) {
  kit::pcboard_dat.event_active = true;
  // Thirteen minutes after the logoff at 10:17, so neither the flag, the file nor the log may
  // change.
  kit::pcboard_dat.event_time = "10:30";
  kit::pcboard_dat.event_no_clamp = true;
  test::write_file("EVENT.SYS", "run the event\r\n");
  kit::exit_report();
  EXPECT_FALSE(kit::exit_state.event_ran);
  EXPECT_EQ(test::read_file("EVENT.SYS"), "run the event\r\n");
  EXPECT_EQ(log().find("Scheduled Event"), std::string::npos);
}

TEST_F(ExitReport, ReturnToDosAfterTheCallOnlyWhenNothingElseIsPending) {
  // The report writes 'X' only over a blank. An 'N' already there is kept, and without
  // return_to_dos the blank stays.
  const struct {
    bool return_to_dos;
    char before;
    char after;
  } rows[] = {{true, ' ', 'X'}, {true, 'N', 'N'}, {false, ' ', ' '}};
  for (const auto& r : rows) {
    start(10, 17, 600);
    kit::pcboard_dat.return_to_dos = r.return_to_dos;
    kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::sysop_flag] = static_cast<std::uint8_t>(r.before);
    kit::exit_report();
    EXPECT_EQ(kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::sysop_flag], r.after) << r.before;
  }
}

// A disk that fills up: a write refused outright, or one that writes only
// part of the block (a file size limit stands in for the full disk).
TEST_F(ExitReport, CopyThatRunsOutOfDiskLeavesTheSource) {
  const std::string big(100000, 'e');  // two blocks of the copy buffer
  for (bool short_write : {false, true}) {
    start(10, 17, 600);
    test::write_file("EVENT.SYS", big);
    test::write_file("EVENT.BAT", "old");  // so the rename fails and the copy runs
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail or come back short, which is the case under test.
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    if (short_write) {
      rlimit limit = saved;
      // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
      // again below.
      limit.rlim_cur = 70000;
      setrlimit(RLIMIT_FSIZE, &limit);
    } else {
      machine::files_fail_next("write", 28);
    }
    kit::move_file("EVENT.SYS", "EVENT.BAT");
    // Put back before the checks, so that no later write in this process runs into the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    // The source may go only once the copy is complete; otherwise a full disk would lose the
    // event.
    EXPECT_EQ(test::read_file("EVENT.SYS"), big) << short_write;
    EXPECT_FALSE(machine::file_find_first("EVENT.BAT")) << short_write;  // the partial copy is gone
    EXPECT_NE(shown().find("Sorry, no disk space for EVENT.BAT"), std::string::npos) << short_write << shown();
    EXPECT_NE(log().find("      Sorry, no disk space for "), std::string::npos) << short_write;
  }
}

TEST_F(ExitReport, CopyOfALargeFileIsWhole) {
  std::string big;
  // The pattern repeats every 23 bytes, which does not divide a power of two, so a block dropped
  // or written twice would shift the letters and show up in the comparison.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i % 23);
  test::write_file("SOURCE", big);
  EXPECT_TRUE(kit::copy_file("SOURCE", "DEST"));
  EXPECT_EQ(test::read_file("DEST"), big);
  EXPECT_FALSE(kit::copy_file("MISSING", "DEST2"));
  EXPECT_EQ(test::read_file("DEST2"), "");
}

}  // namespace
