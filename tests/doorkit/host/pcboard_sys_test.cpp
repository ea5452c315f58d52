// PCBOARD.SYS: what passes the validation, what a rejection does, the values
// taken from the image, and the two write-backs.
#include "doorkit/host/pcboard_sys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/timing/time_limits.h"
#include "machine/core/clock.h"
#include "machine/dos/dos_files.h"
#include "machine/dos/process.h"
#include "machine/pc/video.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/test_machine.h"

namespace {

class PcboardSysTest : public ::testing::Test {
 protected:
  void SetUp() override { start('-'); }

  // A fresh kit in a fresh board folder, started as the host starts the door.
  void start(char run_mode) {
    test::reset_all();
    test::make_temp_dir();
    std::string mode(1, run_mode);
    std::vector<const char*> argv = {"ringdoor", "door.cnf", "."};
    if (run_mode != '-') argv.push_back(mode.c_str());
    kit::init_environment(static_cast<int>(argv.size()), argv.data());
    test::write_file("$DOOR.BAT", "ringdoor door.cnf .\r\n");
  }

  // Reads `image` as PCBOARD.SYS; true when the door carried on, false when
  // it ended (with exit code 0) on the rejection.
  static bool read(const std::string& image) {
    test::write_file("PCBOARD.SYS", image);
    try {
      kit::read_pcboard_sys();
      return true;
    } catch (const machine::ProgramExit& e) {
      EXPECT_EQ(e.code, 0);
      return false;
    }
  }

  static std::string with(std::string image, int offset, const std::string& bytes) {
    image.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    return image;
  }

  const std::string caller = test::pcboard_sys_bytes({});
};

TEST_F(PcboardSysTest, Validation) {
  struct Row {
    const char* name;
    int offset;
    std::string bytes;
    const char* refused;  // the reason, or nullptr when the file is taken
  };
  const Row rows[] = {
      {"as the host writes it", 0, "", nullptr},
      {"record number 0", 23, std::string("\0\0", 2), nullptr},
      {"record number bytes ' 1'", 23, " 1", nullptr},
      {"record number bytes '-1'", 23, "-1", "no caller's record number"},
      {"record number two blanks", 23, "  ", "no caller's record number"},
      {"full name empty", 84, std::string(25, ' '), "no caller's name"},
      {"full name after a blank", 84, " JOHN DOE", "no caller's name"},
      {"full name after a NUL", 84, std::string("\0JOHN DOE", 9), "no caller's name"},
      {"full name after a control character", 84, "\tJOHN", "no caller's name"},
      {"first name blank is no matter", 25, std::string(15, ' '), nullptr},
      {"logon minute 1439", 52, std::string("\x9f\x05", 2), nullptr},
      {"logon minute 1440", 52, std::string("\xa0\x05", 2), nullptr},
      {"logon minute 65535", 52, std::string("\xff\xff", 2), nullptr},
  };
  for (const Row& r : rows) {
    start('-');
    const std::string image = with(caller, r.offset, r.bytes);
    EXPECT_EQ(read(image), r.refused == nullptr) << r.name;
    const std::string screen = machine::video_page_text();
    EXPECT_EQ(screen.find("User not logged in or Invalid PCBOARD.SYS!") != std::string::npos, r.refused != nullptr)
        << r.name;
    // The reason stays in $door.err with the file's host path.
    const std::string err = test::read_file("$door.err");
    if (r.refused == nullptr) {
      EXPECT_EQ(err, "") << r.name;
    } else {
      EXPECT_NE(err.find(" User not logged in or Invalid PCBOARD.SYS! /"), std::string::npos) << r.name << err;
      EXPECT_NE(err.find(std::string("PCBOARD.SYS: ") + r.refused + "\r\n"), std::string::npos) << r.name << err;
    }
    // Nothing is written back on a rejection, and a read changes nothing.
    EXPECT_EQ(test::read_file("PCBOARD.SYS"), image) << r.name;
  }
}

TEST_F(PcboardSysTest, RejectionDeletesTheDoorBatchOnlyForTheHostsOwnRuns) {
  struct Row {
    char run_mode;
    bool deleted;
  };
  const Row rows[] = {{'-', true}, {'N', true}, {'R', true}, {'G', false}, {'K', false}, {'n', false}};
  for (const Row& r : rows) {
    start(r.run_mode);
    EXPECT_FALSE(read(with(caller, 23, "-1"))) << r.run_mode;
    EXPECT_EQ(test::read_file("$DOOR.BAT").empty(), r.deleted) << r.run_mode;
    // The sysop gets two seconds to read the line.
    EXPECT_GE(machine::clock_test_elapsed_ms(), 2000) << r.run_mode;
    EXPECT_LT(machine::clock_test_elapsed_ms(), 2100) << r.run_mode;
  }
}

TEST_F(PcboardSysTest, ValuesTakenFromTheImage) {
  struct Row {
    const char* name;
    test::CallerFields fields;
    bool local_connect;
    const char* baud_text;
    bool graphics;
    const char* first_name;
    const char* language;
  };
  auto caller_with = [](auto change) {
    test::CallerFields f;
    change(f);
    return f;
  };
  const Row rows[] = {
      {"modem caller", {}, false, "14400", true, "JOHN", ""},
      {"sysop at the board", caller_with([](auto& f) { f.connect_speed = "Local"; }), true, "Local", true, "JOHN",
       ""},
      {"telnet host's speed", caller_with([](auto& f) { f.connect_speed = "Telne"; }), false, "Telne", true, "JOHN",
       ""},
      {"short speed", caller_with([](auto& f) { f.connect_speed = "2400"; }), false, "2400", true, "JOHN", ""},
      {"plain text", caller_with([](auto& f) { f.graphics_code = 'N'; }), false, "14400", false, "JOHN", ""},
      {"seven-bit plain text", caller_with([](auto& f) { f.graphics_code = '7'; }), false, "14400", false, "JOHN",
       ""},
      {"language", caller_with([](auto& f) { f.language = ".SP"; }), false, "14400", true, "JOHN", ".SP"},
  };
  for (const Row& r : rows) {
    start('-');
    ASSERT_TRUE(read(test::pcboard_sys_bytes(r.fields))) << r.name;
    EXPECT_EQ(kit::pcboard_sys_state.local_connect, r.local_connect) << r.name;
    EXPECT_EQ(kit::pcboard_sys_state.baud_text, r.baud_text) << r.name;
    EXPECT_EQ(kit::pcboard_sys_state.graphics_mode, r.graphics) << r.name;
    EXPECT_EQ(kit::pcboard_sys_state.first_name, r.first_name) << r.name;
    EXPECT_EQ(kit::pcboard_sys_state.language, r.language) << r.name;
  }
}

// Hosts that are not PCBoard: what the caller is shown at the door's start
// (10:00, minute 600), and what the host gets back.
TEST_F(PcboardSysTest, OtherHostsTime) {
  struct Row {
    const char* name;
    int logon_minute;
    int prior_minutes;
    int time_allowed;
    int minutes_left;
  };
  const Row rows[] = {
      // On for 4 minutes, 11 used on earlier calls today: 45 left.
      {"PCBoard", 596, -11, 60, 45},
      // The current call counted in the minutes used today as well: the
      // file cannot tell, so its 4 minutes are counted twice.
      {"Synchronet", 596, -15, 60, 41},
      // The caller's minutes ever in the logon minute, none used today: the
      // time allowed counts from the door's start.
      {"WWIV", 41234, 0, 45, 45},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    start('-');
    test::CallerFields f;
    f.logon_minute = r.logon_minute;
    f.prior_minutes = r.prior_minutes;
    f.time_allowed = r.time_allowed;
    const std::string image = test::pcboard_sys_bytes(f);
    ASSERT_TRUE(read(image));
    EXPECT_EQ(kit::minutes_left(), r.minutes_left);
    // The host gets back every byte it wrote but the time left.
    kit::write_pcboard_sys();
    EXPECT_EQ(test::read_file("PCBOARD.SYS").substr(0, 109), image.substr(0, 109));
    kit::clear_pcboard_sys();
    EXPECT_EQ(test::read_file("PCBOARD.SYS").substr(9), std::string(119, ' '));
  }
}

// icy_board: 148 bytes, 32,767 minutes allowed to all, the caller's 50 in
// the time left, the record counted from 0 and the logon in UTC (here
// minute 1200 where the door's clock says 600). A 128-byte file with the
// same fields is PCBoard's and read as today.
TEST_F(PcboardSysTest, IcyBoardsFileGivesTheCallerTheHostsMinutesAndRecord) {
  struct Row {
    const char* name;
    std::size_t size;
    int minutes_left;
    int record;  // the USERS record read, 1-based
  };
  const Row rows[] = {
      {"icy_board", 148, 50, 3},
      // 32,767 less the 840 minutes since 20:00 yesterday.
      {"128 bytes: PCBoard's", 128, 31927, 2},
      {"150 bytes: not icy_board's", 150, 31927, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    start('-');
    test::CallerFields f;
    f.time_allowed = 32767;
    f.time_remaining = 50;
    f.logon_minute = 1200;
    f.logon_time = "20:00";
    f.user_record_number = 2;
    std::string image = test::pcboard_sys_bytes(f);
    image += std::string(r.size - image.size(), '\x01');
    ASSERT_TRUE(read(image));
    EXPECT_EQ(kit::minutes_left(), r.minutes_left);
    EXPECT_EQ(static_cast<std::uint16_t>(kit::sys_word(kit::sys_field::user_record_number)), r.record);
    // The host gets back every byte it wrote but the time left.
    kit::write_pcboard_sys();
    const std::string back = test::read_file("PCBOARD.SYS");
    EXPECT_EQ(back.substr(0, 109), image.substr(0, 109));
    EXPECT_EQ(back.substr(111), image.substr(111));
  }
}

// Some hosts pad with NULs instead of blanks.
TEST_F(PcboardSysTest, NulPaddedFieldsReadLikeBlanks) {
  std::string image = with(caller, 18, std::string("2400\0", 5));
  image = with(image, 25, std::string("JOHN") + std::string(11, '\0'));
  image = with(image, 80, std::string(4, '\0'));
  ASSERT_TRUE(read(image));
  EXPECT_EQ(kit::pcboard_sys_state.baud_text, "2400");
  EXPECT_EQ(kit::pcboard_sys_state.first_name, "JOHN");
  EXPECT_EQ(kit::pcboard_sys_state.language, "");
  EXPECT_FALSE(kit::pcboard_sys_state.local_connect);
}

TEST_F(PcboardSysTest, ShortFileKeepsTheStartValuesForTheRest) {
  ASSERT_TRUE(read(caller.substr(0, 100)));  // the full name's first letters are there
  EXPECT_EQ(kit::sys_text(kit::sys_field::full_name, 25), "JOHN DOE" + std::string(17, ' '));
  EXPECT_EQ(kit::sys_text(100, 28), std::string(28, ' '));

  start('-');
  EXPECT_FALSE(read(caller.substr(0, 60)));  // no full name: the start value is blank
}

TEST_F(PcboardSysTest, WriteBackKeepsEveryByteTheHostWrote) {
  // Bytes the door does not interpret, and a newer host's bytes past 128.
  std::string image = with(caller, 40, "uninterpreted");
  image = with(image, 111, "also kept........");
  const std::string extra = std::string("NEWER\0HOST", 10) + std::string(20000, '\x7f');
  ASSERT_TRUE(read(image + extra));
  kit::sys_set_word(kit::sys_field::time_remaining, 17);
  kit::write_pcboard_sys();
  EXPECT_EQ(test::read_file("PCBOARD.SYS"), with(image, 109, std::string("\x11\0", 2)) + extra);
}

TEST_F(PcboardSysTest, ClearKeepsTheFlagsAndBlanksTheRest) {
  test::CallerFields f;
  f.printer = true;
  f.sysop_flag = 'X';
  ASSERT_TRUE(read(test::pcboard_sys_bytes(f) + "EXTRA"));
  kit::clear_pcboard_sys();
  const std::string after = test::read_file("PCBOARD.SYS");
  ASSERT_EQ(after.size(), 133u);
  EXPECT_EQ(after.substr(0, 9), "-1-1 0-1X");
  EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
  EXPECT_EQ(after.substr(128), "EXTRA");
  // What the door hands back is what it would reject.
  start('-');
  EXPECT_FALSE(read(after));
}

TEST_F(PcboardSysTest, WriteBackThatCannotCreateTheFileEndsQuietly) {
  ASSERT_TRUE(read(caller));
  machine::files_fail_next("create", 5);
  kit::write_pcboard_sys();
  EXPECT_EQ(test::read_file("PCBOARD.SYS"), caller);
}

TEST_F(PcboardSysTest, MissingFileIsFatal) {
  try {
    kit::read_pcboard_sys();
    FAIL() << "the door went on";
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.code, 99);
  }
  EXPECT_NE(test::read_file("$door.err").find("Can't open: "), std::string::npos);
  EXPECT_FALSE(test::read_file("$DOOR.BAT").empty());
}

}  // namespace
