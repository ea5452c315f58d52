/*
 * Checks how the door's start turns its command line and COMSPEC into the kit's environment, and
 * how it puts the shared records back to their start values. The tests start the kit through
 * start_with, so their lists hold just the parameters after the program name: config file, board
 * directory and an optional mode. The names of the door's work files come from a second step,
 * build_door_file_names, which needs the user record and the PCBOARD.DAT values filled in after
 * the start, because the start clears them.
 */
#include "doorkit/support/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "tests/support/test_machine.h"

namespace {

// Takes the list by value because it inserts the program name in front. An empty list therefore
// still gives an argc of 1.
void start_with(std::vector<const char*> args) {
  args.insert(args.begin(), "ringdoor");
  kit::init_environment(static_cast<int>(args.size()), args.data());
}

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_all(); }
  // COMSPEC belongs to the whole test process and would otherwise reach later tests.
  void TearDown() override { unsetenv("COMSPEC"); }
};

struct DirCase {
  const char* given;
  const char* system_dir;
  const char* pcboard_sys_path;
};

TEST_F(EnvironmentTest, SystemDirThreeCharacterRuleAndHostPaths) {
  const DirCase cases[] = {
      {"C:\\", "C:", "C:\\PCBOARD.SYS"},
      {"C:\\PCB", "C:\\PCB", "C:\\PCB\\PCBOARD.SYS"},
      {"C:\\PCB\\", "C:\\PCB\\", "C:\\PCB\\PCBOARD.SYS"},
      {"PCB", "PC", "PC\\PCBOARD.SYS"},
      {"/srv/pcb", "/srv/pcb", "/srv/pcb\\PCBOARD.SYS"},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.given);
    start_with({"door.cnf", c.given});
    EXPECT_EQ(kit::environment.system_dir.view(), c.system_dir);
    EXPECT_EQ(kit::environment.pcboard_sys_path.view(), c.pcboard_sys_path);
    std::string bat = c.pcboard_sys_path;
    bat.replace(bat.find("PCBOARD.SYS"), 11, "$DOOR.BAT");
    EXPECT_EQ(kit::environment.door_bat_path.view(), bat);
  }
}

struct ModeCase {
  std::vector<const char*> args;
  char run_mode;
  bool no_more_prompts;
};

TEST_F(EnvironmentTest, RunModeAndNoMorePromptsFromThirdParameter) {
  // The run mode is the parameter's first character, or '-' when it is missing or empty. Prompts
  // are turned off only by exactly NG: a further character, a small g or G alone does not count.
  const ModeCase cases[] = {
      {{"door.cnf", "C:\\PCB"}, '-', false},       {{"door.cnf", "C:\\PCB", "NG"}, 'N', true},
      {{"door.cnf", "C:\\PCB", "G"}, 'G', false},  {{"door.cnf", "C:\\PCB", "NGX"}, 'N', false},
      {{"door.cnf", "C:\\PCB", "Ng"}, 'N', false}, {{"door.cnf", "C:\\PCB", "LOCAL"}, 'L', false},
      {{"door.cnf", "C:\\PCB", ""}, '-', false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "(two parameters)");
    start_with(c.args);
    EXPECT_EQ(kit::environment.run_mode, c.run_mode);
    EXPECT_EQ(kit::environment.no_more_prompts, c.no_more_prompts);
  }
}

TEST_F(EnvironmentTest, ParametersWithoutProgramNameAndConfigFile) {
  start_with({"ringdoor.cnf", "C:\\PCB", "LOCAL"});
  EXPECT_EQ(kit::environment.parameters, (std::vector<std::string>{"ringdoor.cnf", "C:\\PCB", "LOCAL"}));
  EXPECT_EQ(kit::environment.config_file_name.view(), "ringdoor.cnf");

  start_with({});
  EXPECT_TRUE(kit::environment.parameters.empty());
  EXPECT_TRUE(kit::environment.config_file_name.empty());
  EXPECT_TRUE(kit::environment.system_dir.empty());
}

TEST_F(EnvironmentTest, LongParametersAreCutToFifty) {
  // 63 characters, cut to 50. With \PCBOARD.SYS added the path would have 62, so it is cut to 50
  // again.
  std::string long_dir = "C:\\" + std::string(60, 'D');
  start_with({"door.cnf", long_dir.c_str()});
  EXPECT_EQ(kit::environment.system_dir.view(), long_dir.substr(0, 50));
  EXPECT_EQ(kit::environment.pcboard_sys_path.size(), 50u);
}

TEST_F(EnvironmentTest, Comspec) {
  // The shell running the tests may have set COMSPEC itself.
  unsetenv("COMSPEC");
  start_with({"door.cnf", "C:\\PCB"});
  EXPECT_TRUE(kit::environment.comspec.empty());

  setenv("COMSPEC", "/bin/sh", 1);
  start_with({"door.cnf", "C:\\PCB"});
  EXPECT_EQ(kit::environment.comspec.view(), "/bin/sh");
}

TEST_F(EnvironmentTest, StartValuesOfSharedRecords) {
  // Leftovers of an earlier run must not survive the start.
  kit::pcboard_sys_state.pcboard_sys.bytes[100] = 'X';
  // Each value set here differs from its start value, so a record the start forgot to reset shows
  // up below.
  kit::user_state.user_record[10] = 42;
  kit::output.line_counter = 17;
  kit::user_state.user_name = "SOMEONE";
  kit::savestr(kit::pcboard_dat.caller_log_path, "C:\\PCB\\CALLER");
  kit::pcboard_dat.multi_node = true;

  start_with({"door.cnf", "C:\\PCB"});
  std::string image(reinterpret_cast<const char*>(kit::pcboard_sys_state.pcboard_sys.bytes), kit::kPcboardSysSize);
  // The start image is blank except for three fields: -1 at offset 0, 19200 at 13 and Local at 18.
  // The last agrees with local_connect being true before any PCBOARD.SYS is read.
  std::string expected(128, ' ');
  expected.replace(0, 2, "-1");
  expected.replace(13, 5, "19200");
  expected.replace(18, 5, "Local");
  EXPECT_EQ(image, expected);
  for (std::uint8_t b : kit::user_state.user_record) ASSERT_EQ(b, 0);
  EXPECT_EQ(kit::output.line_counter, 0);
  EXPECT_TRUE(kit::user_state.user_name.empty());
  EXPECT_TRUE(kit::pcboard_dat.caller_log_path.empty());
  EXPECT_FALSE(kit::pcboard_dat.multi_node);
  EXPECT_TRUE(kit::pcboard_sys_state.local_connect);
  EXPECT_EQ(kit::pcboard_dat.scratch_extension.view(), ".ZIP");
}

TEST_F(EnvironmentTest, DoorFileNames) {
  start_with({"door.cnf", "C:\\PCB"});
  // The file number is one byte of the user record, written out in decimal without padding, so
  // names run up to 255.ZIP.
  kit::user_state.user_record[kit::user_field::door_file_number] = 7;
  kit::build_door_file_names();
  EXPECT_EQ(kit::environment.door_file_number.view(), "7");
  EXPECT_EQ(kit::environment.scratch_file_name.view(), "7.ZIP");
  EXPECT_EQ(kit::environment.mail_file_name.view(), "7.ZIP");
  EXPECT_EQ(kit::environment.door_res_path.view(), "\\$DOOR.RES");
  EXPECT_EQ(kit::environment.capture_file_name.view(), "DEBUG.OUT");

  // Changed values take effect only when the names are built again. The node text enters the
  // capture file's name when multi_node is set, giving DEBUG3.OUT, while the scratch and mail
  // names carry no node.
  kit::pcboard_dat.scratch_extension = ".ARC";
  kit::user_state.user_record[kit::user_field::door_file_number] = 255;
  kit::pcboard_dat.multi_node = true;
  kit::savestr(kit::pcboard_dat.node_text, "3");
  kit::build_door_file_names();
  EXPECT_EQ(kit::environment.scratch_file_name.view(), "255.ARC");
  EXPECT_EQ(kit::environment.mail_file_name.view(), "255.ARC");
  EXPECT_EQ(kit::environment.capture_file_name.view(), "DEBUG3.OUT");
}

}  // namespace
