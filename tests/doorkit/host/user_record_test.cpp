/*
 * Checks how 400-byte caller records are read from, written to and checked against the USERS file,
 * using real files in a temporary directory. The fixture writes three records that differ in name
 * and points the kit at them with a DOS path. Tests pick a record by its 1-based number, either as
 * an argument or through the PCBOARD.SYS image, where load_user and save_user find it. Fatal ends
 * show up as exit code 99 and as text in $door.err. The kit's state is global, so a test that
 * loops over fatal ends or dates resets it every round.
 */
#include "doorkit/host/user_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_machine.h"

namespace {

using test::exit_code_of;

test::UserRecordBytes named(const char* name) {
  test::UserFields f;
  f.name = name;
  return test::user_record_bytes(f);
}

class UserRecordTest : public test::TempDirTest {
 protected:
  // The order matters: the base class provides dir_, and init_environment puts pcboard_dat back to
  // its start values, so a USERS path stored before it would be lost.
  void SetUp() override {
    TempDirTest::SetUp();
    const char* argv[] = {"ringdoor", "door.cnf", "BOARD"};
    kit::init_environment(3, argv);
    records_ = {named("FIRST"), named("SECOND"), named("THIRD")};
    write_users(records_);
    kit::savestr(kit::pcboard_dat.users_path, "BOARD\\USERS");
  }

  void write_users(const std::vector<test::UserRecordBytes>& records) {
    std::filesystem::create_directories(dir_ + "/BOARD");
    test::write_file(users(), test::users_file(records));
  }
  std::string users() const { return dir_ + "/BOARD/USERS"; }
  // Drops the first line of $door.err and returns everything after it, so a test can compare the
  // fixed line and the reason together. Empty when the file has no line end.
  std::string error_line() const {
    std::string err = test::read_file(dir_ + "/$door.err");
    std::size_t first_end = err.find("\r\n");
    return first_end == std::string::npos ? "" : err.substr(first_end + 2);
  }
  // The length is passed explicitly because a record may hold NUL bytes, which would end a plain C
  // string early.
  static std::string image_text(const std::uint8_t* image) {
    return std::string(reinterpret_cast<const char*>(image), kit::kUserRecordSize);
  }
  void caller_in_record(int n) {
    kit::sys_set_word(kit::sys_field::user_record_number, static_cast<std::int16_t>(n));
  }

  std::vector<test::UserRecordBytes> records_;
};

// Record 1 starts at byte 0, record 2 at 400 and record 3 at 800. A USERS file built from a single
// record is just that record's 400 bytes, so it serves as the expected image.
TEST_F(UserRecordTest, RecordNIsAtOffsetNMinusOneTimes400) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    std::uint8_t image[kit::kUserRecordSize];
    kit::read_user_record(image, n);
    EXPECT_EQ(image_text(image), test::users_file({records_[static_cast<std::size_t>(n - 1)]}));
  }
}

// The fixed line, then the file's host path and what is wrong with it.
TEST_F(UserRecordTest, RecordOutsideTheFileIsFatalNamingTheReason) {
  struct Case {
    int n;
    std::size_t file_size;
    const char* reason;
  };
  // 1200 bytes are three whole records, and 1000 bytes cut the third in half, which must count as
  // missing and not as a short record. 70000 is refused for the number itself, like 0 and -1, not
  // for the file's size.
  const Case cases[] = {
      {4, 1200, "record 4 is bytes 1201-1600, the file has only 1200 bytes"},
      {3, 1000, "record 3 is bytes 801-1200, the file has only 1000 bytes"},
      {0, 1200, "record 0 is no record (they count from 1)"},
      {-1, 1200, "record -1 is no record (they count from 1)"},
      {70000, 1200, "record 70000 is no record (they count from 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Without a fresh $door.err and fatal_reset, a round could see the error text or the fatal
    // state of the one before.
    std::filesystem::remove(dir_ + "/$door.err");
    kit::fatal_reset();
    test::write_file(users(), test::users_file(records_).substr(0, c.file_size));
    std::uint8_t image[kit::kUserRecordSize] = {};
    EXPECT_EQ(exit_code_of([&] { kit::read_user_record(image, c.n); }), 99);
    EXPECT_EQ(error_line(), " Error: Error reading USER record\r\n " + users() + ": " + c.reason + "\r\n");
    // A refused read leaves the caller's buffer alone, even for record 3 of the 1000-byte file,
    // where 200 of its bytes exist.
    for (std::uint8_t b : image) ASSERT_EQ(b, 0);
  }
}

// Reading the short PCBOARD.DAT does not end the door; the missing line is reported when a record
// is first wanted, and the message then blames PCBOARD.DAT instead of USERS.
TEST_F(UserRecordTest, PcboardDatWithoutTheUsersLineIsNamed) {
  test::write_file(dir_ + "/BOARD/PCBOARD.DAT", "a\r\nb\r\nc\r\n");
  kit::read_pcboard_dat();
  std::uint8_t image[kit::kUserRecordSize];
  EXPECT_EQ(exit_code_of([&] { kit::read_user_record(image, 1); }), 99);
  EXPECT_EQ(error_line(), " Error: Error reading USER record\r\n " + dir_ +
                              "/BOARD/PCBOARD.DAT: only 3 lines, line 29 (the USERS file) missing\r\n");
}

// The first line shows the path as configured, the second the host path it was resolved to. No
// record number is set here, since the failed open is reported before the number matters.
TEST_F(UserRecordTest, MissingUsersFileIsFatalNamingThePath) {
  std::filesystem::remove(users());
  EXPECT_EQ(exit_code_of([] { kit::load_user(); }), 99);
  EXPECT_EQ(error_line(), " Error: Can't open: BOARD\\USERS\r\n " + users() + ": not found\r\n");
}

TEST_F(UserRecordTest, WriteTouchesOnlyThatRecord) {
  std::string before = test::read_file(users());
  std::uint8_t image[kit::kUserRecordSize];
  std::memset(image, 'Z', sizeof image);
  kit::write_user_record(image, 2);
  std::string after = test::read_file(users());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 400), before.substr(0, 400));
  EXPECT_EQ(after.substr(400, 400), std::string(400, 'Z'));
  EXPECT_EQ(after.substr(800), before.substr(800));

  // Another node changed record 3 meanwhile: writing record 1 keeps it.
  std::string changed = after;
  // Same length as the bytes replaced, so the file keeps its size. A write that put back a whole
  // remembered file would undo this change.
  changed.replace(800, 5, "OTHER");
  test::write_file(users(), changed);
  kit::write_user_record(image, 1);
  EXPECT_EQ(test::read_file(users()).substr(800, 5), "OTHER");
}

// Unlike a read, a write with a number below 1 or without a USERS file returns normally, and it
// must not create the file.
TEST_F(UserRecordTest, WriteWithoutFileOrRecordDoesNothing) {
  std::uint8_t image[kit::kUserRecordSize] = {};
  std::string before = test::read_file(users());
  kit::write_user_record(image, 0);
  kit::write_user_record(image, -3);
  EXPECT_EQ(test::read_file(users()), before);

  std::filesystem::remove(users());
  kit::write_user_record(image, 1);
  EXPECT_FALSE(std::filesystem::exists(users()));
}

struct ExpirationCase {
  bool check;
  const char* expires;
  machine::DateTime today;
  int level;
};

TEST_F(UserRecordTest, ExpirationRule) {
  // The expiration date is YYMMDD and its own day still counts: on 2 January 1990, 900102 keeps
  // level 20 while 891231 drops to 5. 000000 means no expiration, though it would sort before any
  // date. With the check off, a past date changes nothing.
  const ExpirationCase cases[] = {
      {true, "891231", {1990, 1, 2, 12, 0, 0, 0}, 5},   {true, "900102", {1990, 1, 2, 12, 0, 0, 0}, 20},
      {true, "900103", {1990, 1, 2, 12, 0, 0, 0}, 20},  {true, "000000", {2026, 12, 22, 12, 0, 0, 0}, 20},
      {false, "891231", {1990, 1, 2, 12, 0, 0, 0}, 20}, {true, "261221", {2026, 12, 22, 12, 0, 0, 0}, 5},
  };
  for (const ExpirationCase& c : cases) {
    SCOPED_TRACE(c.expires);
    // Sets the clock to the case's day. The path and the check flag have to follow
    // init_environment, which resets them.
    test::reset_all(c.today);
    const char* argv[] = {"ringdoor", "door.cnf", "BOARD"};
    kit::init_environment(3, argv);
    kit::savestr(kit::pcboard_dat.users_path, "BOARD\\USERS");
    kit::pcboard_dat.check_expiration = c.check;
    test::UserFields f;
    f.security = 20;
    f.expired_security = 5;
    f.expiration_date = c.expires;
    write_users({test::user_record_bytes(f)});
    caller_in_record(1);
    kit::load_user();
    EXPECT_EQ(kit::user_state.security_level, c.level);
  }
}

TEST_F(UserRecordTest, UserNameFromPcboardSysInACallerRun) {
  kit::sys_set_text(kit::sys_field::full_name, 25, "JANE Q PUBLIC");
  caller_in_record(2);
  kit::load_user();
  EXPECT_EQ(kit::user_state.user_name.view(), "JANE Q PUBLIC");
  EXPECT_EQ(image_text(kit::user_state.user_record), test::users_file({records_[1]}));

  // In local mode the name already set stays; neither PCBOARD.SYS nor the record replaces it.
  kit::door.local_mode = true;
  kit::user_state.user_name = "SYSOP";
  caller_in_record(1);
  kit::load_user();
  EXPECT_EQ(kit::user_state.user_name.view(), "SYSOP");
}

TEST_F(UserRecordTest, SaveUserPutsConferencesAbove39BackToZero) {
  // 39 is the highest conference kept. 255 is there because the byte must be taken as unsigned; as
  // -1 it would pass a test for above 39.
  const std::pair<int, int> cases[] = {{40, 0}, {39, 39}, {255, 0}, {0, 0}};
  for (const auto& [conference, after] : cases) {
    SCOPED_TRACE(conference);
    caller_in_record(2);
    kit::load_user();
    // The conference is held both in the PCBOARD.SYS image and in the user record, and save_user
    // has to correct the two together.
    kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::conference] = static_cast<std::uint8_t>(conference);
    kit::user_state.user_record[kit::user_field::last_conference] = static_cast<std::uint8_t>(conference);
    kit::save_user();
    EXPECT_EQ(kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::conference], after);
    std::string file = test::read_file(users());
    EXPECT_EQ(static_cast<std::uint8_t>(file[400 + kit::user_field::last_conference]), after);
    EXPECT_EQ(file.substr(0, 400), test::users_file({records_[0]}));
    EXPECT_EQ(file.substr(800), test::users_file({records_[2]}));
  }
}

}  // namespace
