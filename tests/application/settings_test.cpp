// The door's own settings: lines after the sixth of the configuration file.
#include "application/settings.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "application/door_flow.h"
#include "application/find.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/support/environment.h"
#include "machine/line/serial.h"
#include "machine/pc/video.h"
#include "tests/support/door_board.h"
#include "tests/support/test_machine.h"

namespace {

// Follows a settings line from its text to a running door. The first test hands single lines to
// app::apply_setting_line with a table of its own; the SettingsFile tests put whole configuration
// texts through the reader and look at app::find_state, app::settings and $door.err. Another holds
// the names in app::setting_rows() against the sample configuration and the man page, and the last
// reads the settings ahead of kit::door_start. What the door reads lands in globals, so the
// fixture resets them before each of its tests.
TEST(SettingLine, TakesGoodLinesAndSaysWhatIsWrongWithBadOnes) {
  bool flag = false;
  std::string name = "before";
  // The rows point at the two locals above, so a line that is taken shows up directly in flag or
  // name.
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
  // The first '=' splits a line, so "NAME=a=b" gives "a=b". Blanks around name and value are
  // dropped, but "ON OFF" stays one value and is refused. A blank line is no fault and changes
  // nothing.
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
    // Every case starts from the same values; without this an ON taken by one line would still
    // stand in the next.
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
  EXPECT_TRUE(app::find_state.find_on);
  EXPECT_EQ(app::door_flow.listing_file_name, "ringvale.txt");
  const std::string fault = "door.cnf line 8 ignored (FIND takes ON or OFF): find = maybe";
  ASSERT_EQ(app::settings.setting_faults.size(), 1u);
  EXPECT_EQ(app::settings.setting_faults[0], fault);
  std::string err = test::read_file("$door.err");
  // In the error file the fault stands on a line of its own, after one blank.
  EXPECT_NE(err.find("\r\n " + fault + "\r\n"), std::string::npos) << err;
  app::show_setting_faults();
  EXPECT_NE(machine::video_page_text().find(fault), std::string::npos);
}

TEST_F(SettingsFile, OnlyLinesAfterTheSixthAreSettings) {
  read("I\r\nFIND=ON\r\nFIND=ON\r\nFIND=ON\r\nFIND=ON\r\nringvale.txt\r\n");
  EXPECT_FALSE(app::find_state.find_on);
  read(kSixLines);
  EXPECT_FALSE(app::find_state.find_on);
  EXPECT_TRUE(app::settings.setting_faults.empty());
  EXPECT_EQ(test::read_file("$door.err"), "");
}

// Takes a copy, so the caller's order is kept. Duplicates stay, and a name listed twice therefore
// fails the comparisons below.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The names of NAME=VALUE lines after the sixth of a configuration text.
std::vector<std::string> setting_names_of(std::istream& config) {
  std::vector<std::string> names;
  std::string line;
  for (int number = 1; std::getline(config, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The name is everything before the first '=', neither trimmed nor folded to capitals: "FIND =
    // ON" would yield "FIND " and match no row.
    if (number > 6 && line.find('=') != std::string::npos) names.push_back(line.substr(0, line.find('=')));
  }
  return sorted(names);
}

// The sample configuration and the man page (its list of settings and its
// example using every setting) name exactly the settings the door knows.
TEST(SettingRows, SampleConfigurationAndManPageListEveryRow) {
  std::vector<std::string> rows;
  for (const app::SettingRow& row : app::setting_rows()) rows.emplace_back(row.name);
  rows = sorted(rows);

  std::istringstream sample(test::read_file(SOURCE_DIR "/data/sample.cnf"));
  EXPECT_EQ(setting_names_of(sample), rows) << "data/sample.cnf";

  std::istringstream man(test::read_file(SOURCE_DIR "/docs/ringdoor.1"));
  std::vector<std::string> listed;
  std::string example;
  std::string line;
  bool in_settings = false;
  bool in_example = false;
  bool after_tp = false;
  while (std::getline(man, line)) {
    // Every .SH heading decides anew, so the next section's heading ends SETTINGS.
    if (line.rfind(".SH ", 0) == 0) in_settings = line == ".SH SETTINGS";
    if (!in_settings) continue;
    // The markers themselves stay out of the example, which would otherwise have its lines
    // numbered wrongly.
    if (line == ".nf" || line == ".fi") {
      in_example = line == ".nf";
      continue;
    }
    if (in_example) example += line + "\n";
    // A setting's entry: .TP, then its name in bold, ending in '='.
    if (after_tp && line.rfind(".B", 0) == 0 && line.find('=') != std::string::npos) {
      std::string name = line.substr(line.find(' ') + 1);
      listed.push_back(name.substr(0, name.find('=')));
    }
    // Set last, so that on the next pass it speaks of the line before.
    after_tp = line == ".TP";
  }
  EXPECT_EQ(sorted(listed), rows) << "docs/ringdoor.1, SETTINGS";
  std::istringstream example_lines(example);
  // The example is counted like a real configuration, so it needs its own six leading lines before
  // the settings.
  EXPECT_EQ(setting_names_of(example_lines), rows) << "docs/ringdoor.1, the example using every setting";
}

// The configuration is read after the drop file: the setting still reaches
// the sysop's name of a drop-file run.
// The settings are taken before the door starts, so the drop file's run
// has them from its first screen.
TEST_F(SettingsFile, DropFileSysopNamesTheSysopOfADropFileRun) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Type 2 with a descriptor number as handle: the door gets pair[1], while the test holds pair[0]
  // open as the other end.
  test::write_file("door32.sys",
                   "2\r\n" + std::to_string(pair[1]) +
                       "\r\n38400\r\nSome BBS\r\n12\r\nAnn Example\r\nannie\r\n30\r\n45\r\n1\r\n3\r\n");
  // The first pass has no setting and expects the default name, the second a value whose outer
  // blanks must go.
  for (const char* setting : {"", "DROP_FILE_SYSOP =  Pat Sysop \r\n"}) {
    SCOPED_TRACE(setting);
    test::reset_all();
    test::write_file("door.cnf", kSixLines + setting);
    const char* args[] = {"ringdoor", "door.cnf", "door32.sys"};
    kit::init_environment(3, args);
    app::read_settings_early();
    kit::door_start();
    EXPECT_EQ(kit::pcboard_dat.sysop_name, *setting ? "Pat Sysop" : "SYSOP");
    // Both passes name the same descriptor, so the line is let go and the door reset before the
    // next start.
    kit::com_close();
    machine::com_bind(0, nullptr);
    kit::door_reset();
  }
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
