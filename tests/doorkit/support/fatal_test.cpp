/*
 * Drives the door's fatal exits (a reported error, a failed open, a runtime error, an exception
 * caught by the exit trap) and checks the exit code along with what reached $door.err, the caller
 * log or the video page. Failing calls mostly run inside exit_code_of, which hands the exit code
 * back to the test so that checks can follow. The kit and machine state is global, so a test that
 * fails more than once calls fatal_reset or test::reset_all between runs. Waiting times are
 * measured on the machine's test clock.
 */
#include "doorkit/support/fatal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "doorkit/host/caller_line.h"
#include "doorkit/host/door.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/sysop_keys.h"
#include "machine/core/clock.h"
#include "machine/dos/process.h"
#include "machine/line/serial.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "machine/term/console.h"
#include "platform/dos_file.h"
#include "platform/screen.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_machine.h"

namespace {

// Compared in full, so it depends on the clock time the tests start from and on program_name being
// "Tarvel"; a test that moves the clock cannot use it.
constexpr const char* kHeader = "12-22-26 10:00 Tarvel 3.0 of 06-02-89";

using test::exit_code_of;

class FatalTest : public test::TempDirTest {
 protected:
  // The name is set after the base setup, so nothing done there can undo it. A test that calls
  // test::reset_all and then compares the header sets the name again, as the exit trap test does.
  void SetUp() override {
    TempDirTest::SetUp();
    kit::door.program_name = "Tarvel";
  }

  // Gives the whole file, so comparisons also catch an extra or repeated report. A file that does
  // not exist must read as "", which the exit trap test relies on for its rows without a report.
  std::string error_file() const { return test::read_file(dir_ + "/$door.err"); }
};

TEST_F(FatalTest, FatalErrorAppendsTwoLinesAndExits99) {
  // Text already in the file shows that the report is appended and does not replace it.
  test::write_file(dir_ + "/$door.err", "earlier\r\n");
  EXPECT_EQ(exit_code_of([] { kit::fatal_error("Something broke"); }), 99);
  EXPECT_EQ(error_file(), std::string("earlier\r\n") + kHeader + "\r\n Something broke\r\n");

  std::string screen = machine::video_page_text();
  EXPECT_NE(screen.find(kHeader), std::string::npos);
  EXPECT_NE(screen.find("Something broke"), std::string::npos);
  EXPECT_NE(screen.find("(15 second delay) Press (Enter):"), std::string::npos);
  EXPECT_EQ(machine::console_bell_count(), 2);
}

TEST_F(FatalTest, FatalMessageAddsBellsAndErrorPrefix) {
  EXPECT_EQ(exit_code_of([] { kit::fatal_message(" Invalid command parameters"); }), 99);
  // The message brings its own leading space, which is why two spaces follow "Error:".
  EXPECT_EQ(error_file(), std::string(kHeader) + "\r\n Error:  Invalid command parameters\r\n");
  EXPECT_EQ(machine::console_bell_count(), 4);
}

TEST_F(FatalTest, CantOpenNamesTheFileTriedLast) {
  // cant_open takes no argument: the name comes from the last open that failed, so this call has
  // to come first. The report gives both the DOS name as passed and the host path it was turned
  // into.
  EXPECT_EQ(platform::dos_open("BOARD\\USERS", 2), -1);
  EXPECT_EQ(exit_code_of([] { kit::cant_open(); }), 99);
  EXPECT_EQ(error_file(), std::string(kHeader) + "\r\n Error: Can't open: BOARD\\USERS\r\n " + dir_ +
                              "/BOARD/USERS: path not found\r\n");
}

TEST_F(FatalTest, MessageGoesToCallerLogIndented) {
  kit::savestr(kit::pcboard_dat.caller_log_path, "CALLER");
  exit_code_of([] { kit::fatal_error("Runtime error: 3 PC=0000:0000"); });
  std::string log = test::read_file(dir_ + "/CALLER");
  EXPECT_NE(log.find("      Runtime error: 3 PC=0000:0000"), std::string::npos);
}

// What the door makes for itself is its owner's and group's only, whatever
// the umask; a file that was there (a host's caller log) keeps its mode.
TEST_F(FatalTest, TheDoorsOwnFilesAreMadeForOwnerAndGroupOnly) {
  // A mode passed at creation is cut by the umask: 0640 under 077 would come out as 0600.
  // Expecting 0640 under all three masks means the mode has to hold regardless of the mask.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    kit::fatal_reset();
    // Files left by the previous round would keep their mode, and creation under this mask would
    // go untested.
    for (const char* name : {"$door.err", "CALLER", "MADE", "DEBUG.OUT"}) std::filesystem::remove(dir_ + "/" + name);
    test::write_file(dir_ + "/CALLER", "the host's\r\n");
    ::chmod((dir_ + "/CALLER").c_str(), 0664);
    const mode_t was = ::umask(mask);
    kit::environment.capture_file_name = "DEBUG.OUT";
    kit::open_capture();
    kit::savestr(kit::pcboard_dat.caller_log_path, "CALLER");
    exit_code_of([] { kit::fatal_error("Something broke"); });
    // CALLER already exists, so the fatal error above only adds to it; pointing the log at MADE
    // makes write_log create a file.
    kit::savestr(kit::pcboard_dat.caller_log_path, "MADE");
    kit::write_log("a caller");
    ::umask(was);
    for (const auto& [name, mode] : {std::pair{"$door.err", 0640}, std::pair{"MADE", 0640},
                                     std::pair{"DEBUG.OUT", 0640}, std::pair{"CALLER", 0664}}) {
      struct stat st {};
      ASSERT_EQ(::stat((dir_ + "/" + name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(mode)) << name;
    }
  }
}

TEST_F(FatalTest, UnopenableErrorFileStillEndsTheDoor) {
  // A directory of that name makes the open fail, yet the message must still reach the screen and
  // the exit code must stay 99.
  std::filesystem::create_directory(dir_ + "/$door.err");
  EXPECT_EQ(exit_code_of([] { kit::fatal_error("No file for this"); }), 99);
  EXPECT_NE(machine::video_page_text().find("No file for this"), std::string::npos);
}

// The pause is for someone to read the report: a caller still on the line
// (the test console stands for no sysop terminal).
TEST_F(FatalTest, FifteenSecondWaitOnlyWithSomeoneToReadAndAWaitingKeyCutsItShort) {
  struct Case {
    const char* name;
    bool caller;
    bool carrier;
    std::int64_t key_at_ms;  // 0: no key
    std::int64_t at_least_ms;
    std::int64_t below_ms;
  };
  // The upper bounds leave room for clock steps: 15 seconds is 150 pauses of 100 ms, and with each
  // one 10 ms over that makes 16500, below 16600.
  const Case cases[] = {
      {"nobody to read it", false, false, 0, 0, 100},
      {"a caller who has hung up", true, false, 0, 0, 2100},  // the carrier grace of the first new line
      {"a caller on the line", true, true, 0, 15000, 16600},  // each 100 ms pause may run one step over
      {"a key two seconds in", true, true, 2000, 2000, 2200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also starts the elapsed time again; otherwise the 15 seconds of the third case would count
    // against the 2200 ms limit of the fourth.
    test::reset_all();
    if (c.caller) {
      auto line = std::make_unique<machine::TestLine>();
      // Set before the move below, which hands the line to the port and leaves this pointer null.
      line->carrier_ = c.carrier;
      machine::com_bind(0, std::move(line));
      kit::pcboard_sys_state.local_connect = false;
    }
    if (c.key_at_ms > 0)
      machine::clock_schedule(
          c.key_at_ms, [](void*) { machine::keyboard_push_text("x"); }, nullptr);
    exit_code_of([] { kit::fatal_error("wait"); });
    EXPECT_GE(machine::clock_test_elapsed_ms(), c.at_least_ms);
    EXPECT_LT(machine::clock_test_elapsed_ms(), c.below_ms);
    EXPECT_NE(machine::video_page_text().find("(15 second delay) Press (Enter):"), std::string::npos);
    // The key ends the wait but is not consumed: it must still be there to read afterwards.
    if (c.key_at_ms > 0) {
      ASSERT_TRUE(platform::local_key_pressed());
      EXPECT_EQ(platform::local_read_key(), 'x');
    }
  }
}

TEST_F(FatalTest, ReturningToSystemOnlyForARemoteCaller) {
  exit_code_of([] { kit::fatal_error("local"); });
  EXPECT_EQ(machine::video_page_text().find("Fatal Error!  Returning to system..."), std::string::npos);

  test::reset_all();
  kit::pcboard_sys_state.local_connect = false;
  kit::caller_line.caller_line_chosen = true;  // a caller the door has a line to
  exit_code_of([] { kit::fatal_error("remote"); });
  EXPECT_NE(machine::video_page_text().find("Fatal Error!  Returning to system..."), std::string::npos);
}

TEST_F(FatalTest, RuntimeErrorText) {
  EXPECT_EQ(exit_code_of([] { kit::runtime_error_exit(3); }), 99);
  kit::fatal_reset();
  // The second argument is split into two 16-bit halves, so 0x1234ABCD prints as 1234:ABCD; left
  // out, it prints as 0000:0000.
  EXPECT_EQ(exit_code_of([] { kit::runtime_error_exit(200, 0x1234ABCDu); }), 99);
  EXPECT_EQ(error_file(), std::string(kHeader) + "\r\n Runtime error: 3 PC=0000:0000\r\n" + kHeader +
                              "\r\n Runtime error: 200 PC=1234:ABCD\r\n");
}

struct TrapCase {
  const char* name;
  void (*body)(int, const char* const*);
  int exit_code;
  const char* message;  // the message line, nullptr for no report
};

TEST_F(FatalTest, ExitTrapTurnsEveryFailureIntoOneReport) {
  // A RunError keeps its own code, bad_alloc becomes 203 and another standard exception 217. In
  // the last row fatal_error has written its report before the trap sees the exit, so the exact
  // comparison also shows that the trap adds no second one.
  const TrapCase cases[] = {
      {"returns", [](int, const char* const*) {}, 0, nullptr},
      {"door stop", [](int, const char* const*) { throw machine::ProgramExit{0}; }, 0, nullptr},
      {"run error",
       [](int, const char* const*) {
         throw machine::RunError{3, "chdir"};
       },
       99, " Runtime error: 3 PC=0000:0000"},
      {"heap", [](int, const char* const*) { throw std::bad_alloc(); }, 99, " Runtime error: 203 PC=0000:0000"},
      {"exception", [](int, const char* const*) { throw std::runtime_error("x"); }, 99,
       " Runtime error: 217 PC=0000:0000"},
      {"fatal", [](int, const char* const*) { kit::fatal_error("direct"); }, 99, " direct"},
  };
  for (const TrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::reset_all();
    kit::door.program_name = "Tarvel";
    // The file is on disk, outside the state that is reset, so the last row's report has to be
    // removed by hand.
    std::filesystem::remove(dir_ + "/$door.err");
    const char* argv[] = {"ringdoor"};
    EXPECT_EQ(kit::run_with_exit_trap(c.body, 1, argv), c.exit_code);
    if (c.message)
      EXPECT_EQ(error_file(), std::string(kHeader) + "\r\n" + c.message + "\r\n");
    else
      EXPECT_EQ(error_file(), "");
  }
}

TEST_F(FatalTest, BreakSignalsIgnoredOnceInstalled) {
  // Signal actions belong to the whole process, so the old ones are saved here and put back at the
  // end; otherwise later tests in the same run would ignore Ctrl-C. The checks between are
  // EXPECTs, which do not return early and skip the restoring.
  struct sigaction old_int {
  }, old_quit{};
  sigaction(SIGINT, nullptr, &old_int);
  sigaction(SIGQUIT, nullptr, &old_quit);

  kit::install_break_handling();
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  EXPECT_EQ(std::raise(SIGINT), 0);  // still here

  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
}

}  // namespace
