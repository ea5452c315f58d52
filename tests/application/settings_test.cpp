// The door's own settings: lines after the sixth of the configuration file.
#include "application/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "application/door_flow.h"
#include "application/find.h"
#include "doorkit/support/environment.h"
#include "machine/video.h"
#include "tests/support/door_board.h"
#include "tests/support/test_machine.h"

namespace {

TEST(SettingLine, TakesGoodLinesAndSaysWhatIsWrongWithBadOnes) {
  bool flag = false;
  std::string name = "before";
  const app::SettingRow rows[] = {
      {"FLAG", app::SettingKind::on_off, &flag},
      {"NAME", app::SettingKind::text, &name},
  };
  struct Case {
    const char* line;
    const char* fault;  // empty: taken
    bool flag;          // after the line, from false
    const char* name;   // after the line, from "before"
  };
  const Case cases[] = {
      {"FLAG=ON", "", true, "before"},
      {"  flag =  On\t", "", true, "before"},
      {"Flag=off", "", false, "before"},
      {"", "", false, "before"},
      {"   \t", "", false, "before"},
      {"NAME=  Ringvale Central  ", "", false, "Ringvale Central"},
      {"name=", "", false, ""},
      {"NAME=a=b", "", false, "a=b"},
      {"FLAG", "not NAME=VALUE", false, "before"},
      {"FLAG ON", "not NAME=VALUE", false, "before"},
      {" = ON", "not NAME=VALUE", false, "before"},
      {"FLAG=YES", "FLAG takes ON or OFF", false, "before"},
      {"FLAG=", "FLAG takes ON or OFF", false, "before"},
      {"FLAG=ON OFF", "FLAG takes ON or OFF", false, "before"},
      {"colour=ON", "no setting is named COLOUR", false, "before"},
      {"FLAGS=ON", "no setting is named FLAGS", false, "before"},
  };
  for (const auto& c : cases) {
    flag = false;
    name = "before";
    EXPECT_EQ(app::apply_setting_line(c.line, rows), c.fault) << c.line;
    EXPECT_EQ(flag, c.flag) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
  }
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
  }
  void read(const std::string& contents) { test::read_door_config_text(contents); }
};

const std::string kSixLines = "I\r\nHeading\r\n\r\n\r\nnotes\r\nringvale.txt\r\n";

TEST_F(SettingsFile, ABadLineIsReportedByNumberAndTheRestAreTaken) {
  read(kSixLines + "\r\nfind = maybe\r\nFIND=ON\r\n");
  EXPECT_TRUE(app::find_on);
  EXPECT_EQ(app::listing_file_name, "ringvale.txt");
  const std::string fault = "door.cnf line 8 ignored (FIND takes ON or OFF): find = maybe";
  ASSERT_EQ(app::setting_faults.size(), 1u);
  EXPECT_EQ(app::setting_faults[0], fault);
  std::string err = test::read_file("$door.err");
  EXPECT_NE(err.find("\r\n " + fault + "\r\n"), std::string::npos) << err;
  app::show_setting_faults();
  EXPECT_NE(machine::video_page_text().find(fault), std::string::npos);
}

TEST_F(SettingsFile, OnlyLinesAfterTheSixthAreSettings) {
  read("I\r\nFIND=ON\r\nFIND=ON\r\nFIND=ON\r\nFIND=ON\r\nringvale.txt\r\n");
  EXPECT_FALSE(app::find_on);
  read(kSixLines);
  EXPECT_FALSE(app::find_on);
  EXPECT_TRUE(app::setting_faults.empty());
  EXPECT_EQ(test::read_file("$door.err"), "");
}

}  // namespace
