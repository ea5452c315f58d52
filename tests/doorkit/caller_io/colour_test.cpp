// Colours: repeats suppressed through last_colour, nothing for a caller
// without graphics, the cursor sequences always, and the Zelcolor file.
#include "doorkit/caller_io/colour.h"

#include <string>

#include "doorkit/host/pcboard_sys.h"
#include "tests/doorkit/caller_io/caller_io_fixture.h"

namespace console_test {
namespace {

// Graphics are switched on after the base set-up, so nothing the base does can put the flag back.
// Without it the colour functions return empty strings.
class ColourTest : public CallerIoTest {
 protected:
  void SetUp() override {
    CallerIoTest::SetUp();
    kit::pcboard_sys_state.graphics_mode = true;
  }
};

const std::string kRed = "\x1b[1;31m";
const std::string kGreen = "\x1b[1;32m";
const std::string kYellow = "\x1b[1;33m";

// Only the last colour is remembered, not a set of those already sent: red after red gives
// nothing, but red after green is sent in full again.
TEST_F(ColourTest, ColourInForceIsNotSentAgain) {
  EXPECT_EQ(kit::colour_red(), kRed);
  EXPECT_EQ(kit::colour_red(), "");
  EXPECT_EQ(kit::colour_green(), kGreen);
  EXPECT_EQ(kit::colour_red(), kRed);
}

TEST_F(ColourTest, EveryNameGivesItsEntry) {
  struct Row {
    std::string (*colour)();
    const char* sequence;
  };
  const Row rows[] = {
      {kit::colour_red, "\x1b[1;31m"},   {kit::colour_green, "\x1b[1;32m"},   {kit::colour_yellow, "\x1b[1;33m"},
      {kit::colour_blue, "\x1b[1;34m"},  {kit::colour_magenta, "\x1b[1;35m"}, {kit::colour_cyan, "\x1b[1;36m"},
      {kit::colour_white, "\x1b[1;37m"}, {kit::colour_default, "\x1b[0m"},
  };
  // The rows share one last_colour. No two neighbours have the same sequence, or the second would
  // come back empty; keep it so when adding a row.
  for (const Row& r : rows) EXPECT_EQ(r.colour(), r.sequence);
}

TEST_F(ColourTest, DisplayInSendsTheColourOnceBeforeItsTexts) {
  machine::TestLine& line = connect();
  kit::display_in_yellow("a");
  kit::display_in_yellow("b");
  kit::display_in_cyan("c");
  EXPECT_EQ(line.sent(), kYellow + "a" + "b" + "\x1b[1;36m" + "c");
}

// reset_colour records what it sent, so colour_default, which has the same sequence, finds it in
// force and returns nothing.
TEST_F(ColourTest, ResetAndDefaultShareTheirSequence) {
  machine::TestLine& line = connect();
  kit::reset_colour();
  EXPECT_EQ(line.sent(), "\x1b[0m");
  EXPECT_EQ(kit::colour_default(), "");
}

TEST_F(ColourTest, WithoutGraphicsOnlyTheCursorSequencesAreSent) {
  machine::TestLine& line = connect();
  kit::pcboard_sys_state.graphics_mode = false;
  for (auto colour : {kit::colour_red, kit::colour_green, kit::colour_yellow, kit::colour_blue, kit::colour_magenta,
                      kit::colour_cyan, kit::colour_white, kit::colour_default})
    EXPECT_EQ(colour(), "");
  kit::display_in_red("r");
  kit::display_in_green("g");
  kit::display_in_yellow("y");
  kit::display_in_magenta("m");
  kit::display_in_cyan("c");
  kit::display_in_white("w");
  kit::reset_colour();
  kit::clear_screen();
  // The column is passed first but the sequence puts the row first: the (5, 12) below is sent as
  // 12;5.
  kit::position_cursor(10, 10);
  kit::position_cursor(5, 12);
  EXPECT_EQ(line.sent(), "rgymcw\x1b[2J\x1b[10;10f\x1b[12;5f");
  // Nothing was in force, so the first colour after graphics come on is sent
  // even if it was the last one sent before.
  kit::pcboard_sys_state.graphics_mode = true;
  EXPECT_EQ(kit::colour_red(), kRed);
  kit::pcboard_sys_state.graphics_mode = false;
  // Called for its side effect: without graphics it returns nothing but still forgets the red in
  // force, so red is sent again below.
  kit::colour_red();
  kit::pcboard_sys_state.graphics_mode = true;
  EXPECT_EQ(kit::colour_red(), kRed);
}

TEST_F(ColourTest, ColourAfterADisplayFileIsSentAgain) {
  EXPECT_EQ(kit::colour_red(), kRed);
  kit::colours.last_colour.clear();  // what a display file does
  EXPECT_EQ(kit::colour_red(), kRed);
}

// The first line is skipped and the next eight fill entries 1 to 8, each cut at eight characters:
// 1;33;44;5 loses its 5. An empty line counts as an entry, so in that row the 2 lands in third
// place. Entries the file has no line for become empty instead of keeping their built-in value,
// and lines after the ninth are ignored.
TEST_F(ColourTest, ZelcolorFile) {
  struct Row {
    const char* name;
    std::string file;
    const char* entries[8];  // red .. default
  };
  const Row rows[] = {
      {"full",
       "free text\r\n31\r\n32\r\n33\r\n34\r\n35\r\n36\r\n37\r\n0;44\r\nignored\r\n",
       {"31", "32", "33", "34", "35", "36", "37", "0;44"}},
      {"three lines", "free\r\n1;31;44\r\n32\r\n", {"1;31;44", "32", "", "", "", "", "", ""}},
      {"long line cut", "x\r\n1;33;44;5\r\n\r\n2\r\n", {"1;33;44;", "", "2", "", "", "", "", ""}},
      {"bare line feeds", "x\n1\n2\n3\n4\n5\n6\n7\n8\n", {"1", "2", "3", "4", "5", "6", "7", "8"}},
  };
  for (const Row& r : rows) {
    SetUp();
    std::string dir = test::make_temp_dir();
    test::write_file(dir + "/Zelcolor", r.file);
    kit::load_colour_file("Zelcolor");
    EXPECT_EQ(kit::colours.colour_table[0], "0") << r.name;  // never from this file
    // The table is one ahead of the row: entries[0], red, is colour_table[1].
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(kit::colours.colour_table[i + 1], r.entries[i]) << r.name << " entry " << i + 1;
  }
}

TEST_F(ColourTest, ZelcolorEntriesInUse) {
  std::string dir = test::make_temp_dir();
  test::write_file(dir + "/Zelcolor", "x\r\n1;33;44;5\r\n");
  kit::load_colour_file("zelcolor");  // names ignore case
  // A nine-byte escape text is kept cut, never matches, and is sent each time.
  EXPECT_EQ(kit::colour_red(), "\x1b[1;33;44;m");
  EXPECT_EQ(kit::colour_red(), "\x1b[1;33;44;m");
  // An emptied entry still makes a sequence.
  EXPECT_EQ(kit::colour_yellow(), "\x1b[m");
}

TEST_F(ColourTest, MissingZelcolorKeepsTheBuiltInColours) {
  test::make_temp_dir();
  kit::load_colour_file("Zelcolor");
  EXPECT_EQ(kit::colours.colour_table[1], "1;31");
  EXPECT_EQ(kit::colours.colour_table[8], "0");
  EXPECT_EQ(kit::colour_red(), kRed);
}

}  // namespace
}  // namespace console_test
