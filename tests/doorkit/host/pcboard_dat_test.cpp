/*
 * Checks how the text of PCBOARD.DAT becomes the door's settings. The value's meaning hangs on its
 * line number alone, so the tests build a file from a map of line numbers to texts, put it in the
 * BOARD folder of a temp directory, let read_pcboard_dat read it and look at the globals it fills.
 * Those globals and the screen outlive a read, so a test that reads several files either relies on
 * each value being overwritten or resets the machine and sets up the environment again. Further
 * tests cover the character filter and the refusal of a caller log that names a host file.
 */
#include "doorkit/host/pcboard_dat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "doorkit/caller_io/colour.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "machine/pc/video.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_machine.h"

namespace {

constexpr const char* kWarning = "Warning: DOOR not tested with this version of PCBoard!";

using test::exit_code_of;

class PcboardDatTest : public test::TempDirTest {
 protected:
  // The base comes first because it provides dir_. The third argument names the folder where the
  // reader looks for PCBOARD.DAT, so it has to match the folder created here.
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directory(dir_ + "/BOARD");
    const char* argv[] = {"ringdoor", "door.cnf", "BOARD"};
    kit::init_environment(3, argv);
  }

  void read_text(const std::string& text) {
    test::write_file(dir_ + "/BOARD/PCBOARD.DAT", text);
    kit::read_pcboard_dat();
  }
  void read_lines(const std::map<int, std::string>& lines, int count = 150) {
    read_text(test::pcboard_dat_text(lines, count));
  }
  // Counts the warnings standing on the screen now. A read does not clear the screen, so the
  // number adds up over several reads until reset_all.
  static std::size_t warnings() {
    std::string screen = machine::video_page_text();
    std::size_t n = 0;
    for (std::size_t at = screen.find(kWarning); at != std::string::npos; at = screen.find(kWarning, at + 1)) ++n;
    return n;
  }
};

TEST_F(PcboardDatTest, EverySettingFromItsLine) {
  std::map<int, std::string> lines = {
      {2, "SYSOP NAME"},
      {5, "-1"},
      {29, "C:\\PCB\\USERS"},
      {30, "C:\\PCB\\CALLER"},
      {41, "C:\\PCB\\USERNET"},
      {47, "C:\\PCB\\BYE"},
      {52, "COM2"},
      {56, "ATH1M0"},
      {57, "-1"},
      {61, "-1"},
      {71, "-1"},
      {78, "-1"},
      {81, "-1"},
      {89, "  5"},
      {91, "3"},
      {96, ".ARC"},
      {110, "40"},
      {111, "0;37"},
      {112, "-1"},
      {113, "23:30"},
      {114, "5"},
      {116, "-1"},
      {119, "2"},
  };
  for (int i = 0; i < 10; ++i) lines[97 + i] = "MACRO " + std::to_string(i + 1);
  read_lines(lines);

  EXPECT_EQ(kit::pcboard_dat.sysop_name, "SYSOP NAME");
  EXPECT_TRUE(kit::pcboard_dat.local_graphics_default);
  EXPECT_EQ(kit::pcboard_dat.users_path, "C:\\PCB\\USERS");
  EXPECT_EQ(kit::pcboard_dat.caller_log_path, "C:\\PCB\\CALLER");  // line 90 off: no node text
  EXPECT_EQ(kit::pcboard_dat.node_status_path, "C:\\PCB\\USERNET");
  EXPECT_EQ(kit::pcboard_dat.closing_file_name, "C:\\PCB\\BYE");
  // Ports count from 0, so COM2 is 1.
  EXPECT_EQ(kit::comm.com_port, 1);
  EXPECT_EQ(kit::pcboard_dat.off_hook_command, "ATH1M0");
  EXPECT_TRUE(kit::comm.ignore_cts);
  EXPECT_TRUE(kit::pcboard_dat.off_hook_every_logoff);
  EXPECT_TRUE(kit::pcboard_dat.allow_all_characters);
  EXPECT_TRUE(kit::pcboard_dat.return_to_dos);
  EXPECT_TRUE(kit::pcboard_dat.check_expiration);
  EXPECT_EQ(kit::pcboard_dat.keyboard_timeout, 5);
  EXPECT_FALSE(kit::pcboard_dat.multi_node);
  EXPECT_EQ(kit::pcboard_dat.node_text, "3");
  EXPECT_EQ(kit::pcboard_dat.scratch_extension.view(), ".ARC");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(kit::pcboard_dat.sysop_macros[i], "MACRO " + std::to_string(i + 1));
  EXPECT_EQ(kit::colours.colour_table[0].view(), "0;37;40");
  EXPECT_TRUE(kit::pcboard_dat.event_active);
  EXPECT_EQ(kit::pcboard_dat.event_time.view(), "23:30");
  EXPECT_EQ(kit::pcboard_dat.event_lead_minutes, 5);
  EXPECT_TRUE(kit::pcboard_dat.event_no_clamp);
  EXPECT_EQ(kit::pcboard_dat.printer_number, "2");
  EXPECT_EQ(warnings(), 0u);
}

TEST_F(PcboardDatTest, EmptyLinesGiveOffAndZero) {
  // Set beforehand to show that a blank line turns a flag off rather than leaving it as it was.
  kit::comm.ignore_cts = true;
  read_lines({});
  EXPECT_FALSE(kit::pcboard_dat.local_graphics_default);
  EXPECT_FALSE(kit::comm.ignore_cts);
  EXPECT_FALSE(kit::pcboard_dat.check_expiration);
  EXPECT_EQ(kit::pcboard_dat.keyboard_timeout, 0);
  EXPECT_EQ(kit::comm.com_port, -1);
  EXPECT_TRUE(kit::pcboard_dat.users_path.empty());
  EXPECT_EQ(kit::pcboard_dat.scratch_extension.view(), "");
  // Both colour lines are blank, which leaves just the semicolon that joins them.
  EXPECT_EQ(kit::colours.colour_table[0].view(), ";");
}

TEST_F(PcboardDatTest, FlagRule) {
  // Only the first character counts, and it must be '-' or a capital 'Y'. That is why "-" alone is
  // on, while " -1" with its leading blank and a small "y" are off.
  const std::pair<const char*, bool> cases[] = {
      {"-1", true}, {"Y", true},  {"Yes", true}, {"-", true},    {" 0", false},
      {"0", false}, {"N", false}, {"y", false},  {" -1", false}, {"", false},
  };
  for (const auto& [text, on] : cases) {
    SCOPED_TRACE(text);
    read_lines({{81, text}});
    EXPECT_EQ(kit::pcboard_dat.check_expiration, on);
  }
}

TEST_F(PcboardDatTest, IntegerRule) {
  // Leading blanks and one sign are accepted, but a character after the number spoils all of it:
  // "5 " and "12:30" give 0, not 5 and 12. Of twelve digits the first nine are kept, which still
  // fits an int.
  const std::pair<const char*, int> cases[] = {
      {"5", 5},     {"  5", 5}, {"5 ", 0},
      {"-12", -12}, {"+7", 7},  {"12:30", 0},
      {"", 0},      {"abc", 0}, {"123456789012", 123456789},
      {"-", 0},     {"   ", 0}, {"0", 0},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    // The same text goes to two lines, to show that both settings follow one rule.
    read_lines({{89, text}, {114, text}});
    EXPECT_EQ(kit::pcboard_dat.keyboard_timeout, value);
    EXPECT_EQ(kit::pcboard_dat.event_lead_minutes, value);
  }
}

TEST_F(PcboardDatTest, PortFromFourthCharacter) {
  // The digit less one is the port, and what follows it is ignored. "NONE" has an 'E' in that
  // place and "COM" has nothing there, so both give -1, meaning no port.
  const std::pair<const char*, int> cases[] = {
      {"COM1", 0}, {"COM2", 1}, {"COM1:", 0}, {"NONE", -1}, {"COM", -1}, {"", -1},
  };
  for (const auto& [text, port] : cases) {
    SCOPED_TRACE(text);
    read_lines({{52, text}});
    EXPECT_EQ(kit::comm.com_port, port);
  }
}

TEST_F(PcboardDatTest, VersionWarningOnceAndFileStillRead) {
  read_lines({{1, "PCBoard DAT version 14.5"}, {2, "GOOD"}});
  EXPECT_EQ(warnings(), 0u);

  // An unknown version only warns; the lines after it are read as usual.
  read_lines({{1, "PCBoard DAT version 15.0"}, {2, "NEWER"}});
  EXPECT_EQ(warnings(), 1u);
  EXPECT_EQ(kit::pcboard_dat.sysop_name, "NEWER");

  // Clears the warning counted above, so the next 1 belongs to the short line. The environment
  // must be set up again, since the reset takes the board folder with it.
  test::reset_all();
  const char* argv[] = {"ringdoor", "door.cnf", "BOARD"};
  kit::init_environment(3, argv);
  read_lines({{1, "short"}, {2, "SHORT"}});
  EXPECT_EQ(warnings(), 1u);
  EXPECT_EQ(kit::pcboard_dat.sysop_name, "SHORT");
}

TEST_F(PcboardDatTest, CommentLines) {
  // Before line 1 (a skipping read): passed over, nothing shifts.
  read_text("# comment\r\n" + test::pcboard_dat_text({{2, "SYSOP"}, {29, "USERS"}}));
  EXPECT_EQ(warnings(), 0u);
  EXPECT_EQ(kit::pcboard_dat.sysop_name, "SYSOP");
  EXPECT_EQ(kit::pcboard_dat.users_path, "USERS");

  // Before line 2 (a plain read): it is the sysop's name and every later
  // value comes one line late.
  std::string text = test::pcboard_dat_text({{2, "SYSOP"}, {29, "USERS"}, {30, "CALLER"}});
  text.insert(text.find("SYSOP"), "# not a name\r\n");
  read_text(text);
  EXPECT_EQ(kit::pcboard_dat.sysop_name, "# not a name");
  EXPECT_EQ(kit::pcboard_dat.users_path, "");
  EXPECT_EQ(kit::pcboard_dat.caller_log_path, "USERS");

  // Before skipped lines, line 52 and line 113: passed over.
  std::map<int, std::string> lines = {{5, "-1"}, {52, "COM2"}, {113, "23:30"}, {114, "7"}, {81, "-1"}};
  text.clear();
  // Built by hand, because the comments must stand between numbered lines without being counted.
  // `n` is the number the reader should arrive at, and two comments in a row show that more than
  // one is passed over.
  for (int n = 1; n <= 150; ++n) {
    if (n == 3 || n == 40 || n == 52 || n == 113) text += "#\r\n# more\r\n";
    text += (n == 1 ? std::string(test::kKnownVersion) : lines[n]) + "\r\n";
  }
  read_text(text);
  EXPECT_TRUE(kit::pcboard_dat.local_graphics_default);
  EXPECT_EQ(kit::comm.com_port, 1);
  EXPECT_EQ(kit::pcboard_dat.event_time.view(), "23:30");
  EXPECT_EQ(kit::pcboard_dat.event_lead_minutes, 7);
  EXPECT_TRUE(kit::pcboard_dat.check_expiration);
}

TEST_F(PcboardDatTest, ShortFileReadsEndOfFileValues) {
  kit::pcboard_dat.check_expiration = true;
  read_lines({{2, "SYSOP"}, {5, "-1"}}, 10);
  EXPECT_EQ(kit::pcboard_dat.sysop_name, "SYSOP");
  EXPECT_TRUE(kit::pcboard_dat.local_graphics_default);
  EXPECT_FALSE(kit::pcboard_dat.check_expiration);
  EXPECT_FALSE(kit::pcboard_dat.multi_node);
  EXPECT_EQ(kit::pcboard_dat.keyboard_timeout, 0);
  EXPECT_EQ(kit::pcboard_dat.event_lead_minutes, 0);

  read_text("");
  EXPECT_EQ(warnings(), 1u);
  EXPECT_FALSE(kit::pcboard_dat.local_graphics_default);
}

TEST_F(PcboardDatTest, LineFeedEndsAndLongLines) {
  read_text(test::pcboard_dat_text({{2, "SYSOP"}, {29, "USERS"}}, 150, true));
  EXPECT_EQ(kit::pcboard_dat.sysop_name, "SYSOP");
  EXPECT_EQ(kit::pcboard_dat.users_path, "USERS");

  read_lines({{2, std::string(300, 'S')}, {4, std::string(10000, 'x')}, {5, "-1"}, {29, "USERS"}});
  EXPECT_EQ(kit::pcboard_dat.sysop_name, std::string(254, 'S'));
  EXPECT_TRUE(kit::pcboard_dat.local_graphics_default);
  EXPECT_EQ(kit::pcboard_dat.users_path, "USERS");
}

TEST_F(PcboardDatTest, CutsOfFixedTextsAndResetColour) {
  // The fixed texts hold 4, 7 and 8 characters. The colour is joined first and cut afterwards:
  // "1;44;37;40" loses its last two characters and ends in a semicolon.
  read_lines({{96, ".ZIPPED"}, {113, "23:30:15"}, {110, "37;40"}, {111, "1;44"}});
  EXPECT_EQ(kit::pcboard_dat.scratch_extension.view(), ".ZIP");
  EXPECT_EQ(kit::pcboard_dat.event_time.view(), "23:30:1");
  EXPECT_EQ(kit::colours.colour_table[0].view(), "1;44;37;");
}

TEST_F(PcboardDatTest, MultiNodeCallerLogAndSevenBit) {
  // Set before the read, because the reader takes seven_bit from this code: '7' turns it on, and
  // the 'Y' below turns it off again.
  kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::graphics_code] = '7';
  read_lines({{30, "C:\\PCB\\CALLER"}, {90, "-1"}, {91, "3"}});
  EXPECT_TRUE(kit::pcboard_dat.multi_node);
  EXPECT_EQ(kit::pcboard_dat.caller_log_path, "C:\\PCB\\CALLER3");
  EXPECT_TRUE(kit::comm.seven_bit);

  kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::graphics_code] = 'Y';
  read_lines({{30, "C:\\PCB\\CALLER"}, {90, "0"}, {91, "3"}});
  EXPECT_EQ(kit::pcboard_dat.caller_log_path, "C:\\PCB\\CALLER");
  EXPECT_FALSE(kit::comm.seven_bit);
}

TEST_F(PcboardDatTest, MissingFileIsFatal) {
  // No PCBOARD.DAT has been written, only its folder. The reader ends the program, so it runs
  // inside exit_code_of, and the reason is looked for in the error file.
  EXPECT_EQ(exit_code_of([] { kit::read_pcboard_dat(); }), 99);
  EXPECT_NE(test::read_file(dir_ + "/$door.err").find(" Error: Can't open: BOARD\\PCBOARD.DAT\r\n"),
            std::string::npos);
}

TEST(DiscardedCharacter, OnlyTheListedCodes) {
  // The codes that are kept, written out as a list of their own so the filter is checked against
  // all 256 values. A carriage return (13) passes but a line feed (10) does not, and neither do
  // 128 to 168, 224 to 246 and 251 to 254.
  auto passes = [](int c) {
    return c == 8 || c == 9 || c == 13 || c == 27 || c == 28 || c == 29 || c == 31 || (c >= 32 && c <= 127) ||
           (c >= 169 && c <= 223) || (c >= 247 && c <= 250) || c == 255;
  };
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(kit::discarded_character(static_cast<std::uint8_t>(c)), !passes(c));
  }
}

}  // namespace

// A caller log that names one of the host's files is never appended to: the
// door says so once and keeps no log.
TEST_F(PcboardDatTest, CallerLogNamingAHostFileIsRefused) {
  struct Case {
    const char* log;
    const char* what;  // empty: a log of its own, kept
  };
  const Case cases[] = {
      {"BOARD\\USERS", "the USERS file"},    {"board\\users", "the USERS file"},  // DOS names ignore case
      {"BOARD\\PCBOARD.SYS", "PCBOARD.SYS"}, {"BOARD\\PCBOARD.DAT", "PCBOARD.DAT"}, {"BOARD\\CALLER", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    // Each row needs a clean screen, as the refusal of an earlier row would otherwise still be
    // found there.
    test::reset_all();
    const char* argv[] = {"ringdoor", "door.cnf", "BOARD"};
    kit::init_environment(3, argv);
    // Filled with known bytes, so that even one appended log line would show in the comparison
    // below.
    test::write_file(dir_ + "/BOARD/USERS", std::string(400, 'U'));
    test::write_file(dir_ + "/BOARD/PCBOARD.SYS", std::string(128, 'S'));
    read_lines({{29, "BOARD\\USERS"}, {30, c.log}});
    kit::write_log("a log line");
    EXPECT_EQ(test::read_file(dir_ + "/BOARD/USERS"), std::string(400, 'U'));
    EXPECT_EQ(test::read_file(dir_ + "/BOARD/PCBOARD.SYS"), std::string(128, 'S'));
    const std::string screen = machine::video_page_text();
    if (*c.what == '\0') {
      EXPECT_EQ(kit::pcboard_dat.caller_log_path, c.log);
      EXPECT_NE(test::read_file(dir_ + "/BOARD/CALLER").find("a log line"), std::string::npos);
      EXPECT_EQ(screen.find("no caller log kept"), std::string::npos);
    } else {
      // The refusal works by emptying the path, and write_log then writes to no file.
      EXPECT_TRUE(kit::pcboard_dat.caller_log_path.empty());
      EXPECT_NE(screen.find(std::string("is ") + c.what + ": no caller"), std::string::npos) << screen;
    }
  }
}
