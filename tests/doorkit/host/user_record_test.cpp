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
  void SetUp() override {
    TempDirTest::SetUp();
    const char* argv[] = {"ringdoor", "door.cnf", "BOARD"};
    kit::init_environment(3, argv);
    records_ = {named("FIRST"), named("SECOND"), named("THIRD")};
    write_users(records_);
    kit::savestr(kit::users_path, "BOARD\\USERS");
  }

  void write_users(const std::vector<test::UserRecordBytes>& records) {
    std::filesystem::create_directories(dir_ + "/BOARD");
    test::write_file(users(), test::users_file(records));
  }
  std::string users() const { return dir_ + "/BOARD/USERS"; }
  std::string error_line() const {
    std::string err = test::read_file(dir_ + "/$door.err");
    std::size_t first_end = err.find("\r\n");
    return first_end == std::string::npos ? "" : err.substr(first_end + 2);
  }
  static std::string image_text(const std::uint8_t* image) {
    return std::string(reinterpret_cast<const char*>(image), kit::kUserRecordSize);
  }
  void caller_in_record(int n) {
    kit::sys_set_word(kit::sys_field::user_record_number, static_cast<std::int16_t>(n));
  }

  std::vector<test::UserRecordBytes> records_;
};

TEST_F(UserRecordTest, RecordNIsAtOffsetNMinusOneTimes400) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    std::uint8_t image[kit::kUserRecordSize];
    kit::read_user_record(image, n);
    EXPECT_EQ(image_text(image), test::users_file({records_[static_cast<std::size_t>(n - 1)]}));
  }
}

TEST_F(UserRecordTest, RecordOutsideTheFileIsFatal) {
  for (int n : {4, 0, -1, 70000}) {
    SCOPED_TRACE(n);
    std::filesystem::remove(dir_ + "/$door.err");
    kit::fatal_reset();
    std::uint8_t image[kit::kUserRecordSize] = {};
    EXPECT_EQ(exit_code_of([&] { kit::read_user_record(image, n); }), 99);
    EXPECT_EQ(error_line(), " Error: Error reading USER record\r\n");
    for (std::uint8_t b : image) ASSERT_EQ(b, 0);
  }
}

TEST_F(UserRecordTest, ShortLastRecordIsFatal) {
  std::string bytes = test::users_file(records_);
  test::write_file(users(), bytes.substr(0, 1000));
  std::uint8_t image[kit::kUserRecordSize];
  EXPECT_EQ(exit_code_of([&] { kit::read_user_record(image, 3); }), 99);
  EXPECT_EQ(error_line(), " Error: Error reading USER record\r\n");
}

TEST_F(UserRecordTest, MissingUsersFileIsFatalNamingThePath) {
  std::filesystem::remove(users());
  EXPECT_EQ(exit_code_of([] { kit::load_user(); }), 99);
  EXPECT_EQ(error_line(), " Error: Can't open: BOARD\\USERS\r\n");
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
  changed.replace(800, 5, "OTHER");
  test::write_file(users(), changed);
  kit::write_user_record(image, 1);
  EXPECT_EQ(test::read_file(users()).substr(800, 5), "OTHER");
}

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
  const ExpirationCase cases[] = {
      {true, "891231", {1990, 1, 2, 12, 0, 0, 0}, 5},
      {true, "900102", {1990, 1, 2, 12, 0, 0, 0}, 20},
      {true, "900103", {1990, 1, 2, 12, 0, 0, 0}, 20},
      {true, "000000", {2026, 12, 22, 12, 0, 0, 0}, 20},
      {false, "891231", {1990, 1, 2, 12, 0, 0, 0}, 20},
      {true, "261221", {2026, 12, 22, 12, 0, 0, 0}, 5},
  };
  for (const ExpirationCase& c : cases) {
    SCOPED_TRACE(c.expires);
    test::reset_all(c.today);
    const char* argv[] = {"ringdoor", "door.cnf", "BOARD"};
    kit::init_environment(3, argv);
    kit::savestr(kit::users_path, "BOARD\\USERS");
    kit::check_expiration = c.check;
    test::UserFields f;
    f.security = 20;
    f.expired_security = 5;
    f.expiration_date = c.expires;
    write_users({test::user_record_bytes(f)});
    caller_in_record(1);
    kit::load_user();
    EXPECT_EQ(kit::security_level, c.level);
  }
}

TEST_F(UserRecordTest, UserNameFromPcboardSysInACallerRun) {
  kit::sys_set_text(kit::sys_field::full_name, 25, "JANE Q PUBLIC");
  caller_in_record(2);
  kit::load_user();
  EXPECT_EQ(kit::user_name.view(), "JANE Q PUBLIC");
  EXPECT_EQ(image_text(kit::user_record), test::users_file({records_[1]}));

  kit::local_mode = true;
  kit::user_name = "SYSOP";
  caller_in_record(1);
  kit::load_user();
  EXPECT_EQ(kit::user_name.view(), "SYSOP");
}

TEST_F(UserRecordTest, SaveUserPutsConferencesAbove39BackToZero) {
  const std::pair<int, int> cases[] = {{40, 0}, {39, 39}, {255, 0}, {0, 0}};
  for (const auto& [conference, after] : cases) {
    SCOPED_TRACE(conference);
    caller_in_record(2);
    kit::load_user();
    kit::pcboard_sys.bytes[kit::sys_field::conference] = static_cast<std::uint8_t>(conference);
    kit::user_record[kit::user_field::last_conference] = static_cast<std::uint8_t>(conference);
    kit::save_user();
    EXPECT_EQ(kit::pcboard_sys.bytes[kit::sys_field::conference], after);
    std::string file = test::read_file(users());
    EXPECT_EQ(static_cast<std::uint8_t>(file[400 + kit::user_field::last_conference]), after);
    EXPECT_EQ(file.substr(0, 400), test::users_file({records_[0]}));
    EXPECT_EQ(file.substr(800), test::users_file({records_[2]}));
  }
}

}  // namespace
