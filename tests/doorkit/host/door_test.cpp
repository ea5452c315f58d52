/*
 * Starts and stops the door against host files written in a temporary directory, then compares the
 * door's global state, the screen and the files left behind with what each run should give. A test
 * first lays out the board with its user records, adds the caller's files and a serial line where
 * a remote caller is wanted, and then calls start, which sets up the environment before the door
 * itself. A fatal end comes back as an exit code, so state and files can still be read after it.
 * The state is global, so the teardown resets it for the next test.
 */
#include "doorkit/host/door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/caller_io/line_input.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "machine/core/clock.h"
#include "machine/line/serial.h"
#include "machine/pc/video.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_machine.h"

namespace {

using test::exit_code_of;

test::UserRecordBytes named(const char* name) {
  test::UserFields f;
  f.name = name;
  f.door_file_number = 4;
  return test::user_record_bytes(f);
}

class DoorTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The order gives the record numbers, counted from 1: a local run logs in as record 1, and the
    // caller test asks for record 2. Moving a name here breaks those tests.
    records_ = {named("SYSOP"), named("JOHN DOE"), named("THIRD")};
  }
  void TearDown() override {
    kit::door_reset();
    unsetenv("ZELDEBUG");
    TempDirTest::TearDown();
  }

  void board(const std::string& sysdir = "BOARD", std::map<int, std::string> lines = {}) {
    lines.try_emplace(52, "COM1");
    lines.try_emplace(96, ".ZIP");
    test::make_board(sysdir, lines, records_);
  }
  // A remote caller on COM1 whose carrier stays up.
  void caller_files(const test::CallerFields& caller = {}, const std::string& config = "BIOS\r\n") {
    // The path is fixed to BOARD, so this goes with a board() call that keeps the default
    // directory name.
    test::write_file(dir_ + "/BOARD/PCBOARD.SYS", test::pcboard_sys_bytes(caller));
    test::write_file(dir_ + "/door.cnf", config);
    machine::com_bind(0, std::make_unique<machine::TestLine>());
  }
  // The list is taken by value because the program name is put in front of it. Tests pass just the
  // parameters, as a user would type them.
  static void start(std::vector<const char*> args) {
    args.insert(args.begin(), "ringdoor");
    kit::init_environment(static_cast<int>(args.size()), args.data());
    kit::door_start();
  }
  std::string file(const std::string& name) const { return test::read_file(dir_ + "/" + name); }
  std::string error_file() const { return file("$door.err"); }

  std::vector<test::UserRecordBytes> records_;
};

TEST_F(DoorTest, TooFewParametersShowUsageAndEndFatally) {
  for (std::vector<const char*> args : {std::vector<const char*>{"door.cnf"}, std::vector<const char*>{}}) {
    SCOPED_TRACE(args.size());
    test::reset_all();
    // Removed so that the count of two lines at the end of the loop covers this pass alone, not
    // the report of the pass before.
    std::filesystem::remove(dir_ + "/$door.err");
    EXPECT_EQ(exit_code_of([&] { start(args); }), 99);
    std::string screen = machine::video_page_text();
    EXPECT_NE(screen.find("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\n"
                          "Example: tarvel tarvel.cnf c:\\pcb2 LOCAL\n"),
              std::string::npos);
    EXPECT_NE(screen.find("Error:  Invalid command parameters"), std::string::npos);
    std::string err = error_file();
    EXPECT_TRUE(err.ends_with(" Tarvel 3.0 of 06-02-89\r\n Error:  Invalid command parameters\r\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  }
}

TEST_F(DoorTest, LocalRunLogsInTheSysop) {
  board();
  // This text is no valid PCBOARD.SYS. A local run has to start in spite of it and leave it
  // unchanged, which the end of the test checks.
  test::write_file(dir_ + "/BOARD/PCBOARD.SYS", "left by the host");
  start({"door.cnf", "BOARD", "LOCAL"});

  EXPECT_TRUE(kit::door.local_mode);
  EXPECT_EQ(kit::door.program_name.view(), "Tarvel");
  EXPECT_EQ(kit::environment.run_mode, 'K');
  EXPECT_EQ(kit::user_state.user_name.view(), "SYSOP");
  EXPECT_EQ(kit::pcboard_sys_state.first_name.view(), "SYSOP");
  EXPECT_EQ(kit::pcboard_sys_state.baud_text.view(), "Local");
  EXPECT_EQ(kit::sys_word(kit::sys_field::time_allowed), 120);
  EXPECT_EQ(kit::sys_word(kit::sys_field::user_record_number), 1);
  // The logon time is kept twice, as minutes since midnight and as text: 10 * 60 + 0 = 600 goes
  // with "10:00".
  EXPECT_EQ(kit::sys_word(kit::sys_field::logon_minute), 600);
  EXPECT_EQ(kit::sys_text(kit::sys_field::logon_time, 5), "10:00");
  EXPECT_TRUE(kit::sys_flag(kit::sys_field::caller_alarm_flag));
  EXPECT_EQ(kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::graphics_code], 'N');
  EXPECT_FALSE(kit::pcboard_sys_state.graphics_mode);
  EXPECT_EQ(kit::user_state.security_level, 10);
  EXPECT_EQ(kit::door.home_directory.view(), std::filesystem::current_path().string());
  EXPECT_EQ(kit::environment.capture_file_name.view(), "DEBUG.OUT");
  EXPECT_EQ(kit::environment.scratch_file_name.view(), "4.ZIP");
  EXPECT_TRUE(kit::line_input.command_line.empty());
  EXPECT_FALSE(kit::sysop_keys.capture_on);  // ZELDEBUG unset

  // The record goes back whole at the end, PCBOARD.SYS is left alone.
  kit::user_state.user_record[kit::user_field::times_on] = 99;
  EXPECT_EQ(exit_code_of([] { kit::door_stop(); }), 0);
  std::string users = file("BOARD/USERS");
  EXPECT_EQ(static_cast<std::uint8_t>(users[kit::user_field::times_on]), 99);
  // A user record takes 400 bytes, so record 1 fills bytes 0 to 399 and everything from 400 on
  // must still be the other two records, untouched.
  EXPECT_EQ(users.substr(400), test::users_file({records_[1], records_[2]}));
  EXPECT_EQ(file("BOARD/PCBOARD.SYS"), "left by the host");
  EXPECT_EQ(error_file(), "");
}

TEST_F(DoorTest, LocalRunGraphicsFromLine5) {
  board("BOARD", {{5, "-1"}});
  start({"door.cnf", "BOARD", "LOCAL"});
  EXPECT_TRUE(kit::pcboard_sys_state.graphics_mode);
  EXPECT_EQ(kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::graphics_code], 'Y');
}

// With two parameters the second one serves twice: it is the system directory, hence a board of
// that name, and it also makes the run local.
TEST_F(DoorTest, LocalAsSecondOfTwoParameters) {
  board("LOCAL");
  start({"door.cnf", "LOCAL"});
  EXPECT_TRUE(kit::door.local_mode);
  EXPECT_EQ(kit::user_state.user_name.view(), "SYSOP");
}

// The switch is matched in capitals only. Taken for a caller run, the start needs PCBOARD.SYS,
// which board() does not write, and so it ends with 99.
TEST_F(DoorTest, LowerCaseLocalIsACallerRun) {
  board();
  EXPECT_EQ(exit_code_of([] { start({"door.cnf", "BOARD", "local"}); }), 99);
  EXPECT_NE(error_file().find(" Error: Can't open: BOARD\\PCBOARD.SYS\r\n"), std::string::npos);
}

TEST_F(DoorTest, CallerRunReadsHostFilesAndWritesThemBack) {
  board();
  test::CallerFields caller;
  caller.user_record_number = 2;
  caller.full_name = "JOHN DOE";
  caller.conference = 40;
  caller_files(caller);
  start({"door.cnf", "BOARD"});

  EXPECT_FALSE(kit::door.local_mode);
  EXPECT_FALSE(kit::pcboard_sys_state.local_connect);
  EXPECT_EQ(kit::environment.run_mode, '-');
  EXPECT_EQ(kit::user_state.user_name.view(), "JOHN DOE");
  EXPECT_EQ(kit::pcboard_sys_state.first_name.view(), "JOHN");
  EXPECT_EQ(kit::pcboard_sys_state.baud_text.view(), "14400");

  EXPECT_EQ(exit_code_of([] { kit::door_stop(); }), 0);
  std::string sys = file("BOARD/PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(84, 8), "JOHN DOE");
  EXPECT_EQ(sys[65], 0);
  // The caller is record 2, so writing it back must leave the first 400 bytes, the sysop's record,
  // as they were.
  EXPECT_EQ(file("BOARD/USERS").substr(0, 400), test::users_file({records_[0]}));
}

TEST_F(DoorTest, CallerLoggedOffGetsPcboardSysCleared) {
  board();
  caller_files();
  start({"door.cnf", "BOARD"});
  kit::time_limits.logoff_pending = true;
  EXPECT_EQ(exit_code_of([] { kit::door_stop(); }), 0);
  std::string sys = file("BOARD/PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(0, 9), test::pcboard_sys_bytes({}).substr(0, 9));
  // The first 9 bytes stay and the rest is blanked: 9 + 119 = 128, the full size of the file.
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
}

TEST_F(DoorTest, MissingConfigurationFileInACallerRun) {
  board();
  caller_files();
  std::filesystem::remove(dir_ + "/door.cnf");
  EXPECT_EQ(exit_code_of([] { start({"door.cnf", "BOARD"}); }), 99);
  EXPECT_NE(error_file().find(" Error: Can't open: door.cnf\r\n"), std::string::npos);
}

TEST_F(DoorTest, MissingUsersFileEndsTheStart) {
  board();
  std::filesystem::remove(dir_ + "/BOARD/USERS");
  EXPECT_EQ(exit_code_of([] { start({"door.cnf", "BOARD", "LOCAL"}); }), 99);
  // The message gives the path in DOS form with a backslash, although the file was removed under
  // its host path.
  EXPECT_NE(error_file().find(" Error: Can't open: BOARD\\USERS\r\n"), std::string::npos);
}

struct ConfigCase {
  const char* first_line;
  bool remote;
  bool bios_comm;
  bool local_echo;
};

// For a remote caller the first letter decides in these rows, in either case: i or h turns BIOS
// access off, p keeps it but turns local echo off, and other text or an empty line gives BIOS with
// echo. A local run gets BIOS with echo whatever the line says.
TEST_F(DoorTest, FirstConfigurationLinePicksTheSerialMethod) {
  const ConfigCase cases[] = {
      {"interrupt", true, false, true}, {"h", true, false, true}, {"P", true, true, false},
      {"bios", true, true, true},       {"", true, true, true},   {"h", false, true, true},
      {"p", false, true, true},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(std::string(c.first_line) + (c.remote ? " remote" : " local"));
    test::write_file(dir_ + "/door.cnf", std::string(c.first_line) + "\r\nheading\r\n");
    kit::environment.config_file_name = "door.cnf";
    kit::pcboard_sys_state.local_connect = !c.remote;
    // Both flags start as false, so a true found afterwards was set by read_kit_config and is no
    // leftover from the row before.
    kit::comm.bios_comm = false;
    kit::comm.local_echo = false;
    kit::read_kit_config();
    EXPECT_EQ(kit::comm.bios_comm, c.bios_comm);
    EXPECT_EQ(kit::comm.local_echo, c.local_echo);
  }
}

// No file called NONE exists here, so an attempt to open it would leave a report in the error
// file.
TEST_F(DoorTest, ConfigurationNamedNoneIsNotOpened) {
  kit::environment.config_file_name = "NONE";
  kit::pcboard_sys_state.local_connect = false;
  kit::read_kit_config();
  EXPECT_TRUE(kit::comm.bios_comm);
  EXPECT_EQ(error_file(), "");
}

TEST_F(DoorTest, DosBoardThroughAMappedDrive) {
  std::filesystem::create_directories(dir_ + "/drive_c");
  // The variable maps drive C: to a host directory, so C:\PCB\USERS is found as drive_c/PCB/USERS
  // under the temporary directory. It is unset at the end of the test because TearDown clears just
  // ZELDEBUG.
  setenv("RINGDOOR_DRIVE_C", (dir_ + "/drive_c").c_str(), 1);
  board(dir_ + "/drive_c/PCB", {{29, "C:\\PCB\\USERS"}, {30, "C:\\PCB\\CALLER"}});
  start({"door.cnf", "C:\\PCB", "LOCAL"});
  EXPECT_EQ(kit::user_state.user_name.view(), "SYSOP");
  EXPECT_EQ(exit_code_of([] { kit::door_stop(); }), 0);
  unsetenv("RINGDOOR_DRIVE_C");
}

TEST_F(DoorTest, CaptureFileStartsWithTheCaller) {
  board();
  // Set before the start, which is when capture is switched on. The first line of the capture file
  // then carries the start time and the caller.
  setenv("ZELDEBUG", "on", 1);
  start({"door.cnf", "BOARD", "LOCAL"});
  ASSERT_TRUE(kit::sysop_keys.capture_on);
  EXPECT_EQ(exit_code_of([] { kit::door_stop(); }), 0);
  EXPECT_TRUE(file("DEBUG.OUT").starts_with("12-22-26 10:00 (Local) SYSOP\r\n")) << file("DEBUG.OUT");
}

}  // namespace
