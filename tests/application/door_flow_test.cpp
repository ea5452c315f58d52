// The door's main line, run in-process: a caller on COM1 whose bytes the test
// reads back, and a LOCAL run at the sysop's keyboard.
#include "application/door_flow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "machine/core/clock.h"
#include "machine/dos/process.h"
#include "machine/line/serial.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "tests/support/door_board.h"
#include "tests/support/test_machine.h"

namespace {

// Drives the door in-process and checks the exact bytes and files it leaves behind. The smaller
// tests call the centring and configuration code directly. The whole-run tests queue keystrokes,
// run the door's main function under an exit trap, then examine the serial output, the local
// screen and files such as PCBOARD.SYS. Door and machine state is global, so a run starts with a
// reset and a fresh temporary folder, and whatever files it needs are written before it starts.
const std::string kIndent(20, ' ');
const std::string kRed = "\x1b[1;31m";
const std::string kGreen = "\x1b[1;32m";
const std::string kYellow = "\x1b[1;33m";
const std::string kBlue = "\x1b[1;34m";
const std::string kCyan = "\x1b[1;36m";
const std::string kWhite = "\x1b[1;37m";
const std::string kHeading = "Ringvale test listing";
const std::string kMenuTitle = "Select one of the following";
const std::string kAreaPrompt = "Enter area code to search for ";

TEST(CentreText, PadsBothSidesTheSmallerHalfInFront) {
  // The expected strings include the trailing padding, so the result must be exactly the given
  // width. An odd remainder goes behind: "Ringvale" has 8 characters, 79 - 8 = 71, which splits
  // into 35 in front and 36 after. Text longer than the width loses its end, as the 81-character
  // case ending in "y" shows.
  struct Case {
    std::string text;
    int width;
    std::string expected;
  };
  const Case cases[] = {
      {"Ringvale", 79, std::string(35, ' ') + "Ringvale" + std::string(36, ' ')},
      {"ab", 6, "  ab  "},
      {"", 3, "   "},
      {std::string(79, 'x'), 79, std::string(79, 'x')},
      {std::string(80, 'x') + "y", 79, std::string(79, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(app::centre_text(c.text, c.width), c.expected) << c.text;
}

class Configuration : public ::testing::Test {
 protected:
  // The reset comes first so that settings read by an earlier test cannot satisfy this one's
  // checks; the empty listing name expected after a short file depends on that.
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
  }
  void read(const std::string& contents) { test::read_door_config_text(contents); }
};

TEST_F(Configuration, TakesTheHeadingFromLineTwoAndTheListingFromLineSix) {
  // Every line has distinct text, so picking up a neighbouring line by an off-by-one would show in
  // either comparison.
  read("I\r\nThe heading\r\nthree\r\nfour\r\nfive\r\nC:\\LIST\\RINGVALE.TXT\r\nseven\r\n");
  EXPECT_EQ(app::door_flow.listing_heading, "The heading");
  EXPECT_EQ(app::door_flow.listing_file_name, "C:\\LIST\\RINGVALE.TXT");
}

// Without line 6 there is no listing file: refused at once, as the first
// lookup would have been.
TEST_F(Configuration, FewerThanSixLinesIsARunErrorAndLongLinesAreCut) {
  try {
    // Two lines only, separated by a bare LF where the test above uses CR LF. The first test's
    // sixth line is what is lacking here, while the heading is deliberately overlong.
    read("I\n" + std::string(300, 'h') + "\n");
    // FAIL returns from the test body and by default throws nothing, so the handler below cannot
    // swallow it.
    FAIL() << "no error";
  } catch (const machine::RunError& e) {
    EXPECT_EQ(e.code, 2);
  }
  // The heading is already stored when the error is raised, and 300 characters are cut to 255.
  EXPECT_EQ(app::door_flow.listing_heading, std::string(255, 'h'));
  EXPECT_TRUE(app::door_flow.listing_file_name.empty());
}

TEST_F(Configuration, AMissingFileIsARunError) {
  kit::environment.config_file_name = "none.cnf";
  try {
    app::read_configuration();
    FAIL() << "no error";
  } catch (const machine::RunError& e) {
    EXPECT_EQ(e.code, 2);
  }
}

// A whole door run for a caller on COM1, as the host starts it.
class DoorRun : public ::testing::Test {
 protected:
  // Tests with a table of cases call this again for each case. That replaces the line, so output
  // and counts from one case do not carry into the next.
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
    test::write_listing({{"201", 3}, {"303", 7}, {"212", 20}, {"000", 2}});
    test::write_door_config(kHeading);
    test::write_host_files();
    test::write_pcboard_sys();
    auto owned = std::make_unique<machine::TestLine>();
    // The raw pointer must be taken before the move. The machine owns the line from then on, and
    // the fixture only borrows it to feed keys and read output.
    line = owned.get();
    machine::com_bind(0, std::move(owned));
  }

  // All the keys are queued before the door starts, so a test must supply an answer for each
  // prompt it will meet, including page pauses. The program name is put in front of the
  // parameters, which are a by-value copy, and the exit trap turns the door's exit into a return
  // value.
  int run(const std::string& keys, std::vector<const char*> params = {"ringdoor.cnf", "."}) {
    line->feed(keys);
    params.insert(params.begin(), "ringdoor");
    return kit::run_with_exit_trap(app::door_main, static_cast<int>(params.size()), params.data());
  }

  std::string text() const { return test::without_escapes(line->sent()); }
  // Counting the title in the raw output works because no colour code falls inside it. Each
  // display of the menu adds one, which makes this the measure of how many times the door came
  // back to the menu.
  int menus() const { return test::count_of(line->sent(), kMenuTitle); }

  machine::TestLine* line = nullptr;
};

TEST_F(DoorRun, TheMenuWithItsColoursAndTheGoodbye) {
  EXPECT_EQ(run("Q\r"), 0);
  const std::string& sent = line->sent();
  // Colours are sent only where they change: after the first "Enter" line the white set behind the
  // red letter carries over, so the following lines begin with the indent alone.
  std::string menu = kCyan + kIndent + kMenuTitle + "\r\n\r\n" +                                         //
                     kWhite + kIndent + "Enter " + kRed + "D" + kWhite + " to display Area Codes\r\n" +  //
                     kIndent + "Enter " + kRed + "H" + kWhite + " to display the help file\r\n" +        //
                     kIndent + "Enter " + kRed + "I" + kWhite + " to select International Boards\r\n" +  //
                     kIndent + "Enter " + kRed + "S" + kWhite + " to select Area Code\r\n\r\n" +         //
                     kIndent + "Enter " + kRed + "Q" + kWhite + " to return to the Board\r\n" +          //
                     kYellow + kIndent + "Enter your choice ";
  EXPECT_NE(sent.find(menu), std::string::npos) << text();
  // The first menu has one more empty line after the title screen.
  std::string title_end = kRed + app::centre_text("Ringvale", 79) + "\r\n\r\n";
  EXPECT_NE(sent.find(title_end + "\r\n" + kCyan + kIndent + kMenuTitle), std::string::npos);
  EXPECT_NE(sent.find(kBlue + app::centre_text("Thank you for using", 79) + "\r\n\r\n" + kWhite +
                      app::centre_text("Ringvale ", 79) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(test::count_of(sent, title_end), 2);  // start and closing
  // A caller handed back normally: PCBOARD.SYS still names the caller.
  EXPECT_NE(test::read_file("PCBOARD.SYS").find("JOHN CALLER"), std::string::npos);
}

TEST_F(DoorRun, TheTitleScreenHasItsFourCreditLines) {
  run("Q\r");
  std::string sent = line->sent();
  std::size_t ringvale = sent.find(kRed + app::centre_text("Ringvale", 79));
  ASSERT_NE(ringvale, std::string::npos);
  // Searching backwards from the red "Ringvale" finds the last screen clear before it, so anything
  // sent before the title screen is left out.
  std::size_t clear = sent.rfind("\x1b[2J", ringvale);
  ASSERT_NE(clear, std::string::npos);
  // The clear sequence is 4 bytes long, hence the offset of 4 at the start and in the length.
  std::string credits = sent.substr(clear + 4, ringvale - clear - 4);
  std::vector<std::string> colours;
  for (const std::string& colour : {kGreen, kWhite, kYellow, kGreen}) {
    std::size_t at = credits.find(colour);
    ASSERT_NE(at, std::string::npos);
    std::size_t end = credits.find("\r\n", at);
    std::string line_text = credits.substr(at + colour.size(), end - at - colour.size());
    EXPECT_EQ(line_text.size(), 79u);
    EXPECT_NE(line_text.find_first_not_of(' '), std::string::npos);
    // Dropping everything through this line's CR LF forces the next colour to be found further
    // down. Without it the second search for green would match the first credit line again.
    credits.erase(0, end + 2);
  }
  EXPECT_EQ(credits, "\r\n");  // the empty line before "Ringvale"
}

TEST_F(DoorRun, AnswersAtTheMainMenu) {
  struct Case {
    const char* keys;
    int menus;
    int area_prompts;
    bool listing;
  };
  // The menu count is one for the first display plus one for each answer that leads back to it.
  // For "X", "SS", "QQ", "Q" that is 1 + 3 = 4: the doubled letters are refused, not read by their
  // first letter. "S 201" does act as S, but the bare Enter that follows answers the area prompt,
  // so no listing appears.
  const Case cases[] = {
      {"\rQ\r", 2, 0, false},           // empty: title and menu again
      {"q\r", 1, 0, false},             // lower case ends too
      {"X\rSS\rQQ\rQ\r", 4, 0, false},  // no such choice
      {"S 201\r\rQ\r", 2, 1, false},    // the 201 is dropped; the prompt waits
      {"S\r201\r\rQ\r", 2, 1, true},
      {"I\r\rQ\r", 2, 0, true},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(run(c.keys), 0) << c.keys;
    EXPECT_EQ(menus(), c.menus) << c.keys;
    EXPECT_EQ(test::count_of(text(), kAreaPrompt), c.area_prompts) << c.keys;
    // The configured heading is printed with a listing, so its presence tells whether one was
    // shown.
    EXPECT_EQ(text().find(kHeading) != std::string::npos, c.listing) << c.keys;
  }
}

TEST_F(DoorRun, AnSLookupAnsweredWithIGoesOnToTheInternationalBoards) {
  EXPECT_EQ(run("S\rI\r\rQ\r"), 0);
  std::string shown = text();
  EXPECT_EQ(test::count_of(shown, kAreaPrompt), 1);
  EXPECT_NE(shown.find(test::board_line_1("000", 2)), std::string::npos);
  EXPECT_EQ(menus(), 2);
}

TEST_F(DoorRun, ManyPassesThroughTheMenuBehaveAlike) {
  std::string keys;
  // Alternates a refused letter with an empty answer. Each of the 60 brings the menu back, and Q
  // answers the 61st.
  for (int i = 0; i < 60; ++i) keys += i % 2 ? "\r" : "X\r";
  EXPECT_EQ(run(keys + "Q\r"), 0);
  EXPECT_EQ(menus(), 61);
}

// FIND=ON adds the F line after the S line and lets F run the find; without
// it the menu and the answer F are as they always were.
TEST_F(DoorRun, TheFindChoiceOnlyWithTheSetting) {
  const std::string s_line = kIndent + "Enter " + kRed + "S" + kWhite + " to select Area Code\r\n";
  const std::string f_line = kIndent + "Enter " + kRed + "F" + kWhite + " to find a board by name or place\r\n";
  // Begins with the empty line that precedes Q, so joining it directly to the S or F line also
  // proves that nothing else stands between them.
  const std::string q_line = "\r\n" + kIndent + "Enter " + kRed + "Q";
  for (bool on : {false, true}) {
    SetUp();
    if (on) test::write_file("ringdoor.cnf", test::read_file("ringdoor.cnf") + "find=on\r\n");
    // With the setting on, each F takes the next Enter as its answer, giving 1 + 2 = 3 menus. With
    // it off, F, Enter, f and Enter are four separate menu answers, giving 1 + 4 = 5.
    EXPECT_EQ(run("F\r\rf\r\rQ\r"), 0) << on;  // each find answered with Enter
    const std::string& sent = line->sent();
    EXPECT_NE(sent.find(s_line + (on ? f_line : "") + q_line), std::string::npos) << on << text();
    EXPECT_EQ(test::count_of(text(), "Enter a name or place to find "), on ? 2 : 0) << on;
    EXPECT_EQ(menus(), on ? 3 : 5) << on;
  }
}

// Pages as a lookup makes them, then the count and the pause.
TEST_F(DoorRun, AFindOfTwentyBoardsShowsPagesOfSevenSevenAndSix) {
  test::write_file("ringdoor.cnf", test::read_file("ringdoor.cnf") + "FIND=ON\r\n");
  // After the search text come three Enters: two for the More prompts between the pages and one
  // for the closing pause. One fewer and the Q would be taken by that pause.
  EXPECT_EQ(run("F\rcode 212\r\r\r\rQ\r"), 0);
  const std::string& sent = line->sent();
  const std::string prompt = "\x1b[2J\x1b[10;10f" + kGreen + "Enter a name or place to find ";
  ASSERT_NE(sent.find(prompt), std::string::npos) << text();
  std::string find = sent.substr(sent.find(prompt));
  // Cut at the next menu so that later screens cannot add to the counts.
  find = find.substr(0, find.find(kMenuTitle));
  const std::string more = "More: (Enter), (Y)es, (N)o, (NS)Non-stop?  ";
  std::vector<int> pages;
  // Splits the output at each More prompt and counts the 79-dash rules in every piece, one rule
  // per board. The last piece runs to the end of the text, so two prompts yield three pages.
  for (std::size_t from = 0;;) {
    std::size_t at = find.find(more, from);
    pages.push_back(test::count_of(find.substr(from, at == std::string::npos ? std::string::npos : at - from),
                                   std::string(79, '-')));
    if (at == std::string::npos) break;
    from = at + more.size();
  }
  EXPECT_EQ(pages, (std::vector<int>{7, 7, 6}));
  EXPECT_EQ(test::count_of(find, app::centre_text(kHeading, 79)), 3);
  EXPECT_NE(find.find(test::board_line_2("212", 20) + "\r\n" + kGreen + "20 boards found for CODE 212\r\n\r\n" +
                      kYellow + "Press (Enter) to continue:"),
            std::string::npos)
      << test::without_escapes(find);
  EXPECT_EQ(menus(), 2);
}

// Has the plain function and void pointer form that the machine's clock calls back; the pointer
// must be the bound TestLine, still alive when the event comes due.
void drop_carrier(void* line) { static_cast<machine::TestLine*>(line)->carrier_ = false; }

TEST_F(DoorRun, AHangUpAtTheMenuEndsTheRunWithoutWaiting) {
  // Scheduled before the run because run returns only when the door has ended. No keys are fed, so
  // the door sits at the menu until the carrier goes.
  machine::clock_schedule(5000, drop_carrier, line);
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(menus(), 1);
  EXPECT_LT(machine::clock_test_elapsed_ms(), 60000);
  // Logged off: PCBOARD.SYS keeps its flags and is blank from byte 9 on.
  std::string sys = test::read_file("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  // The offset counts from zero: bytes 0 to 8 stay and the remaining 128 - 9 = 119 must be spaces.
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
}

// Each broken file ends the run before the menu, with the fixed lines and
// one that names the file's host path and what is wrong with it: on the
// screen, in $door.err and on standard error.
TEST_F(DoorRun, BrokenDoorFilesEndTheRunNamingTheFile) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they work on
    // the current folder, which SetUp has just filled.
    void (*breaks)();
    bool local;
    const char* message;
    const char* named;  // after the folder's path
  };
  // A missing file gives runtime error 2, while an index that exists but is too short for one
  // 6-byte entry gives 100. The same missing configuration is reported differently for a LOCAL run
  // and for a caller.
  const Case cases[] = {
      {"no configuration, LOCAL", [] { std::remove("ringdoor.cnf"); }, true, "Runtime error: 2 ",
       "/ringdoor.cnf: not found"},
      {"no configuration", [] { std::remove("ringdoor.cnf"); }, false, "Error: Can't open: ringdoor.cnf",
       "/ringdoor.cnf: not found"},
      {"short configuration", [] { test::write_file("ringdoor.cnf", "I\r\nHeading\r\nthree\r\n"); }, false,
       "Runtime error: 2 ", "/ringdoor.cnf: only 3 of 6 lines, line 6 (the listing file) missing"},
      {"no listing file", [] { std::remove("ringvale.txt"); }, false, "Runtime error: 2 ",
       "/ringvale.txt: not found"},
      {"listing file is a folder",
       [] {
         // The file has to go first, since a directory cannot be created over an existing regular
         // file.
         std::remove("ringvale.txt");
         std::filesystem::create_directory("ringvale.txt");
       },
       false, "Runtime error: ", "/ringvale.txt: is a folder"},
      {"no index", [] { std::remove("ac.idx"); }, false, "Runtime error: 2 ", "/ac.idx: not found"},
      {"empty index", [] { test::write_file("ac.idx", ""); }, false, "Runtime error: 100 ",
       "/ac.idx: is empty: no index entry"},
      {"short index", [] { test::write_file("ac.idx", "201"); }, false, "Runtime error: 100 ",
       "/ac.idx: only 3 bytes: an index entry is 6"},
      {"PCBOARD.DAT without the USERS line",
       [] { test::write_file("PCBOARD.DAT", test::read_file("PCBOARD.DAT").substr(0, 40)); }, false,
       "Error: Error reading USER record", "/PCBOARD.DAT: only "},
      {"short USERS", [] { test::write_file("USERS", std::string(100, ' ')); }, false,
       "Error: Error reading USER record", "/USERS: record 1 is bytes 1-400, the file has only 100 bytes"},
      {"no PCBOARD.SYS", [] { std::remove("PCBOARD.SYS"); }, false, "Error: Can't open: .\\PCBOARD.SYS",
       "/PCBOARD.SYS: not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Must follow SetUp, which would otherwise write the damaged file afresh.
    c.breaks();
    std::vector<const char*> params = {"ringdoor.cnf", "."};
    if (c.local) params.push_back("LOCAL");
    EXPECT_EQ(run("Q\r", params), 99);
    // Built after the run from the machine's current folder. Some table entries stop early, such
    // as "only ", so the checks match a beginning and not the complete message.
    const std::string named = machine::current_directory() + c.named;
    const std::string err = test::read_file("$door.err");
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("\r\n " + named), std::string::npos) << err;
    EXPECT_NE(machine::video_page_text().find(named.substr(0, 60)), std::string::npos);  // before it wraps
    EXPECT_EQ(text().find(named), std::string::npos);  // host paths are not for the caller
    // Capture starts after the run, so the text examined comes from the report call alone.
    testing::internal::CaptureStderr();
    kit::report_on_stderr();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ringdoor: " + named), std::string::npos);
    EXPECT_EQ(menus(), 0);
  }
}

// The sysop at the console: keys from the local keyboard, the caller's
// output captured (ZELDEBUG) and the local screen.
TEST(LocalRun, LooksUpAnAreaCodeAndQuits) {
  test::reset_all();
  test::make_temp_dir();
  test::write_listing({{"201", 3}, {"303", 7}});
  test::write_door_config(kHeading);
  test::write_host_files();
  // Set before the door starts, and removed straight after the run so that later tests in the same
  // process do not inherit it. The exit trap returns here even when the door exits, so the removal
  // is reached.
  setenv("ZELDEBUG", "on", 1);
  machine::keyboard_push_text("S\r303\r\r\rQ\r");
  std::vector<const char*> argv = {"ringdoor", "ringdoor.cnf", ".", "LOCAL"};
  int code = kit::run_with_exit_trap(app::door_main, 4, argv.data());
  unsetenv("ZELDEBUG");
  EXPECT_EQ(code, 0);
  // Graphics are on for the whole run even though the sysop's default is off.
  std::string captured = test::read_file("DEBUG.OUT");
  EXPECT_NE(captured.find(kRed + std::string(79, '-')), std::string::npos);
  EXPECT_EQ(test::count_of(captured, test::board_line_1("303", 1)), 1);
  // Seven boards fill exactly one page of seven, which brings up the More prompt once.
  EXPECT_EQ(test::count_of(captured, "More: (Enter)"), 1);
  std::string screen = machine::video_page_text();
  EXPECT_NE(screen.find("Thank you for using"), std::string::npos) << screen;
  EXPECT_EQ(test::read_file("PCBOARD.SYS"), "");  // neither read nor written
}

}  // namespace
