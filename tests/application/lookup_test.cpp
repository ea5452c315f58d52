// The area-code lookup as a remote caller sees it: the bytes on the line.
#include "application/lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "application/connect.h"
#include "application/door_flow.h"
#include "application/find.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/timing/time_limits.h"
#include "machine/dos/process.h"
#include "tests/support/door_board.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

namespace {

// Feeds queued keys to the area-code lookup, the index loader, the summaries menu and the help
// screen, then checks the bytes sent to a test line or the table left in memory. The Lookup
// fixture writes a listing of 39 records, connects a caller and only then loads the index, which
// must already be on disk. Its helper queues the keys before the call, because the prompts are
// answered while the call runs. Expected pages are rebuilt from the string constants, or dash
// lines are counted page by page. The lookup state and door settings are globals, so several loops
// call SetUp again before each case.
const std::string kClear = "\x1b[2J";
const std::string kRed = "\x1b[1;31m";
const std::string kCyan = "\x1b[1;36m";
const std::string kWhite = "\x1b[1;37m";
const std::string kYellow = "\x1b[1;33m";
const std::string kHeading = "Boards of the Ringvale test directory";
const std::string kMore = "More: (Enter), (Y)es, (N)o, (NS)Non-stop?  ";
const std::string kPressEnter = "Press (Enter) to continue:";
const std::string kDashes(79, '-');

// The heading as each page of a listing begins.
std::string page_start() { return kClear + kWhite + app::centre_text(kHeading, 79) + "\r\n"; }

// One board: a red dash line and its two lines in cyan (the second cyan is
// already in force).
std::string board(const std::string& code, int n) {
  return kRed + kDashes + "\r\n" + kCyan + test::board_line_1(code, n) + "\r\n" + test::board_line_2(code, n) +
         "\r\n";
}

// Dash lines on each page of the output, pages split at the More prompt.
std::vector<int> boards_per_page(const std::string& sent) {
  // The result has one entry more than there are prompts: text with no More prompt gives a single
  // page, and a prompt with no board after it gives a final 0.
  std::vector<int> pages;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = sent.find(kMore, from);
    // The second argument of substr is a length, hence at - from; after the last prompt npos takes
    // the rest of the text.
    pages.push_back(
        test::count_of(sent.substr(from, at == std::string::npos ? std::string::npos : at - from), kDashes));
    if (at == std::string::npos) return pages;
    from = at + kMore.size();
  }
}

class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
    // Records are numbered from 0 in this order: 201 holds 0 to 2, 303 holds 3 to 9, 212 holds 10
    // to 29, and the last is 38. Code 999 appears twice on purpose, and 000 must stay last for the
    // test in which the caller leaves.
    test::write_listing({{"201", 3}, {"303", 7}, {"212", 20}, {"999", 2}, {"555", 1}, {"999", 4}, {"000", 2}});
    line = &test::connect_remote_caller();
    app::door_flow.listing_heading = kHeading;
    app::door_flow.listing_file_name = "ringvale.txt";
    app::load_index();
  }

  // Runs the lookup for the menu choice with the caller's keys waiting.
  std::string lookup(const std::string& choice, const std::string& keys) {
    line->feed(keys);
    kit::line_input.input_text = choice;
    app::area_code_lookup();
    return test::caller_received(*line);
  }

  machine::TestLine* line = nullptr;
};

TEST_F(Lookup, ThreeBoardsMakeOnePageAndThePause) {
  std::string sent = lookup("S", "201\r\r");
  // The screen is cleared and the cursor put at row 10, column 10 before the question.
  EXPECT_NE(sent.find(kClear + "\x1b[10;10f"), std::string::npos);
  EXPECT_NE(sent.find("Enter area code to search for "), std::string::npos);
  std::string expected =
      page_start() + board("201", 1) + board("201", 2) + board("201", 3) + "\r\n" + kYellow + kPressEnter;
  EXPECT_NE(sent.find(expected), std::string::npos) << test::without_escapes(sent);
  // Three boards do not fill a page of seven, so the only Enter needed after the answer is the one
  // for the closing pause.
  EXPECT_EQ(test::count_of(sent, kMore), 0);
  EXPECT_TRUE(kit::line_input.input_text.empty());
}

// The More prompt comes after the seventh board without a look at whether another follows. A group
// of exactly seven therefore needs three Enters: for the answer, for More, and for the pause below
// an empty page.
TEST_F(Lookup, SevenBoardsEndWithTheMorePromptAndAHeadingAlone) {
  std::string sent = lookup("S", "303\r\r\r");
  EXPECT_EQ(boards_per_page(sent), (std::vector<int>{7, 0}));
  std::string text = test::without_escapes(sent);
  EXPECT_NE(text.find("(0 used, 60 left) " + kMore), std::string::npos) << text;
  std::string after = sent.substr(sent.find(kMore) + kMore.size());
  EXPECT_NE(after.find(page_start() + "\r\n" + kYellow + kPressEnter), std::string::npos);
}

// The 20 boards of 212 split as 7 + 7 + 6. NS at the first prompt leaves 20 - 7 = 13 on one page,
// while N ends the listing without the closing pause, so those cases queue no key for it.
TEST_F(Lookup, PagesOfSevenAtEachMorePrompt) {
  struct Case {
    const char* keys;
    std::vector<int> pages;
    bool paused_at_end;
  };
  const Case cases[] = {
      {"212\r\r\r\r", {7, 7, 6}, true},     // Enter, Enter
      {"212\rY\rNO\r\r", {7, 7, 6}, true},  // Y and NO go on like Enter
      {"212\rNS\r\r", {7, 13}, true},       // non-stop for the rest
      {"212\rn\r", {7, 0}, false},          // stop at once, lower case too
      {"212\r\rN\r", {7, 7, 0}, false},
  };
  for (const auto& c : cases) {
    // The framework runs SetUp once per test, so each case calls it for a new line and a freshly
    // loaded index; line then points to the new caller.
    SetUp();
    std::string sent = lookup("S", c.keys);
    EXPECT_EQ(boards_per_page(sent), c.pages) << c.keys;
    EXPECT_EQ(sent.find(kPressEnter) != std::string::npos, c.paused_at_end) << c.keys;
  }
}

TEST_F(Lookup, NothingFoundOrNothingAskedShowsNothingMore) {
  // 777 is not in the index, and 20 and 2011 show that a code must match whole: neither a shorter
  // nor a longer form of 201 finds it.
  for (const char* keys : {"777\r", "\r", "20\r", "2011\r"}) {
    SetUp();
    std::string sent = lookup("S", keys);
    EXPECT_EQ(sent.find(kHeading), std::string::npos) << keys;
    EXPECT_EQ(sent.find(kPressEnter), std::string::npos) << keys;
  }
}

TEST_F(Lookup, ChoiceIShowsTheInternationalGroupWithoutAPrompt) {
  std::string sent = lookup("I", "\r");
  EXPECT_EQ(sent.find("Enter area code"), std::string::npos);
  EXPECT_NE(sent.find(page_start() + board("000", 1) + board("000", 2) + "\r\n" + kYellow + kPressEnter),
            std::string::npos);
}

TEST_F(Lookup, AnAnswerOfILeavesIForTheMainMenu) {
  std::string sent = lookup("S", "I\r");
  EXPECT_EQ(sent.find(kHeading), std::string::npos);
  EXPECT_EQ(kit::line_input.input_text, "I");
}

TEST_F(Lookup, OnlyTheFirstGroupOfADuplicatedCodeIsShown) {
  std::string sent = lookup("S", "999\r\r");
  // The first 999 group has two boards and the second four, so showing both would give six dash
  // lines.
  EXPECT_EQ(test::count_of(sent, kDashes), 2);
  EXPECT_NE(sent.find(board("999", 2) + "\r\n" + kYellow + kPressEnter), std::string::npos);
}

// An index that does not belong to the listing file: the heading and the
// pause, no wild read.
TEST_F(Lookup, AFirstRecordOutsideTheFileShowsTheHeadingAlone) {
  // The file holds records 0 to 38, so 39 is the first number past its end; -32768 is the lowest
  // value the 16-bit field can hold.
  for (std::int16_t first : {std::int16_t{39}, std::int16_t{500}, std::int16_t{-1}, std::int16_t{-32768}}) {
    SetUp();
    // Entry 0 belongs to 201. It is changed in memory after SetUp has loaded the index, so the
    // file itself stays intact.
    app::lookup.index_table[0].first_record = first;
    std::string sent = lookup("S", "201\r\r");
    EXPECT_NE(sent.find(page_start() + "\r\n" + kYellow + kPressEnter), std::string::npos) << first;
    EXPECT_EQ(test::count_of(sent, kDashes), 0) << first;
  }
}

// The international group is the last entry, so the scan has to pass the
// others first.
TEST_F(Lookup, ACallerLeavingStopsTheScan) {
  // The flag is set before the lookup starts and no keys are queued, so the scan must end on the
  // flag alone, before it reaches 000 and prints a heading.
  kit::time_limits.logoff_pending = true;
  std::string sent = lookup("I", "");
  EXPECT_EQ(sent.find(kHeading), std::string::npos);
}

TEST_F(Lookup, AMissingListingFileIsARunError) {
  // The index is already loaded, so error 2 comes from the listing file and not from ac.idx.
  app::door_flow.listing_file_name = "nowhere.txt";
  line->feed("201\r");
  kit::line_input.input_text = "S";
  try {
    app::area_code_lookup();
    FAIL() << "no error";
  } catch (const machine::RunError& e) {
    EXPECT_EQ(e.code, 2);
  }
}

class LoadIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
  }
};

TEST_F(LoadIndex, KeepsTheFirst500EntriesOfALongerIndex) {
  std::vector<test::BoardGroup> groups;
  // Codes run from 100 to 699 with one board each, so an entry's first record equals its position:
  // entry 499 is code 599 at record 499, and codes from 600 on do not fit.
  for (int i = 0; i < 600; ++i) groups.push_back({std::to_string(100 + i), 1});
  test::write_listing(groups);
  app::load_index();
  EXPECT_EQ(app::lookup.index_table[0].area_code, "100");
  EXPECT_EQ(app::lookup.index_table[499].area_code, "599");
  EXPECT_EQ(app::lookup.index_table[499].first_record, 499);
}

TEST_F(LoadIndex, EntriesPastTheFileAreEmpty) {
  test::write_listing({{"201", 3}, {"303", 7}});
  app::load_index();
  EXPECT_EQ(app::lookup.index_table[1].area_code, "303");
  // The three boards of 201 take records 0 to 2, so 303 starts at 3.
  EXPECT_EQ(app::lookup.index_table[1].first_record, 3);
  EXPECT_TRUE(app::lookup.index_table[2].area_code.empty());
  EXPECT_EQ(app::lookup.index_table[2].first_record, 0);
}

TEST_F(LoadIndex, AMissingOrEmptyIndexIsARunError) {
  struct Case {
    const char* bytes;  // nullptr: no file
    int code;
  };
  // An absent index gives code 2; an empty one and one of only three bytes both give 100. The last
  // literal is split because a hex escape would otherwise take in the digits after it.
  for (const Case& c : {Case{nullptr, 2}, Case{"", 100},
                        Case{"\x03"
                             "20",
                             100}}) {
    SetUp();
    if (c.bytes != nullptr) test::write_file("ac.idx", c.bytes);
    try {
      app::load_index();
      // ADD_FAILURE lets the remaining cases run, where FAIL would return from the test.
      ADD_FAILURE() << "no error";
    } catch (const machine::RunError& e) {
      EXPECT_EQ(e.code, c.code);
    }
  }
}

// The area-code summaries and the help screen.
class Summaries : public Lookup {
 protected:
  void SetUp() override {
    // The base SetUp must come first: it makes the temporary directory that these relative file
    // names are written into.
    Lookup::SetUp();
    test::write_file("acdata.a", "ALPHA LISTING\r\n");
    test::write_file("acdata.n", "NUMERIC LISTING\r\n");
    test::write_file("qv01hel.p", "HELP SCREEN\r\n");
  }
};

TEST_F(Summaries, AThenNThenQShowBothListingsAndReturn) {
  // Each listing takes two Enters, one for the choice and one for its pause. The menu is drawn at
  // the start, after A and after N, hence three times for two pauses.
  line->feed("A\r\rN\r\rQ\r");
  app::area_code_display();
  std::string sent = test::caller_received(*line);
  std::string text = test::without_escapes(sent);
  EXPECT_LT(text.find("ALPHA LISTING"), text.find("NUMERIC LISTING"));
  EXPECT_EQ(test::count_of(text, kPressEnter), 2);
  EXPECT_EQ(test::count_of(text, "Area Code Display"), 3);
  EXPECT_NE(
      sent.find(kWhite + "                    Enter " + "\x1b[1;32m" + "A" + kWhite + " for alpha listing\r\n"),
      std::string::npos);
  EXPECT_NE(text.find("                    Enter Q to return to main menu\r\n"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[1;36m                    Enter your Choice "), std::string::npos);
  EXPECT_EQ(kit::line_input.input_text, "Q");
}

TEST_F(Summaries, AnotherAnswerOnlyShowsTheScreenAgain) {
  line->feed("X\rQ\r");
  app::area_code_display();
  std::string text = test::without_escapes(test::caller_received(*line));
  EXPECT_EQ(test::count_of(text, "Area Code Display"), 2);
  EXPECT_EQ(text.find("LISTING"), std::string::npos);
}

TEST_F(Summaries, HelpShowsTheHelpFileAndPauses) {
  line->feed("\r");
  app::show_help();
  std::string text = test::without_escapes(test::caller_received(*line));
  EXPECT_LT(text.find("HELP SCREEN"), text.find(kPressEnter));
}

// H shows the help screen of the choices the menu offers, or qv01hel.p on
// a board that has none for them.
TEST_F(Summaries, HelpShowsTheScreenOfTheMenusChoices) {
  struct Row {
    bool find, connect, own_screens;
    const char* shown;
  };
  for (const Row& r :
       {Row{false, false, true, "HELP SCREEN"}, Row{true, false, true, "HELP F"}, Row{false, true, true, "HELP C"},
        Row{true, true, true, "HELP F C"}, Row{true, true, false, "HELP SCREEN"}}) {
    SCOPED_TRACE(r.shown);
    for (const auto& [name, text] : {std::pair{"qv01helf.p", "HELP F\r\n"}, std::pair{"qv01helc.p", "HELP C\r\n"},
                                     std::pair{"qv01hefc.p", "HELP F C\r\n"}}) {
      // SetUp is not repeated in this loop, so screens written for earlier rows are still there;
      // the last row has to delete them to reach the fallback to qv01hel.p.
      if (r.own_screens) {
        test::write_file(name, text);
      } else {
        std::filesystem::remove(name);
      }
    }
    app::find_state.find_on = r.find;
    app::connect_state.connect_on = r.connect;
    line->feed("\r");
    app::show_help();
    std::string text = test::without_escapes(test::caller_received(*line));
    // The line end is part of the match; without it HELP F would also be found in HELP F C.
    EXPECT_NE(text.find(std::string(r.shown) + "\r\n"), std::string::npos) << text;
  }
  // These flags are globals that outlive the test, so they are switched off for whatever runs
  // next.
  app::find_state.find_on = app::connect_state.connect_on = false;
}

// The shipped help screens explain F and C exactly where the menu offers them.
TEST(ShippedHelp, EachScreenExplainsTheChoicesOfItsMenu) {
  struct Row {
    const char* name;
    bool find, connect;
  };
  for (const Row& r : {Row{"qv01hel.p", false, false}, Row{"qv01helf.p", true, false},
                       Row{"qv01helc.p", false, true}, Row{"qv01hefc.p", true, true}}) {
    // Each screen is read from the source tree under its plain name and again with G appended, and
    // both must explain the same choices.
    for (const std::string variant : {"", "G"}) {
      const std::string name = std::string(r.name) + variant;
      SCOPED_TRACE(name);
      const std::string text = test::without_escapes(test::read_file(SOURCE_DIR "/data/demo/" + name));
      // The blanks around the letter tie the match to a choice's own entry, not to a capital
      // inside a sentence.
      for (const char* letter : {"S", "I", "D", "H", "Q"})
        EXPECT_NE(text.find(std::string("    ") + letter + "  "), std::string::npos) << letter;
      EXPECT_EQ(text.find("    F  ") != std::string::npos, r.find);
      EXPECT_EQ(text.find("    C  ") != std::string::npos, r.connect);
    }
  }
}

}  // namespace
