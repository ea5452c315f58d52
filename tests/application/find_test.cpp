// The find as a remote caller sees it: the boards shown for an answer.
#include "application/find.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "application/door_flow.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/terminal_probe.h"
#include "doorkit/timing/time_limits.h"
#include "listing/record_file.h"
#include "machine/core/clock.h"
#include "machine/line/serial.h"
#include "tests/support/door_board.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

namespace {

const std::string kHeading = "Boards of the Ringvale test directory";
const std::string kPressEnter = "Press (Enter) to continue:";
const std::string kDashes(79, '-');

// Board names: the start of each line_1 below, and what the table expects.
const std::string kSilver = "(201) 555-0101  Silver Lair BBS";
const std::string kIron = "(201) 555-0102  Iron Modem";
const std::string kCopper = "(212) 555-0199  Copper Station";
const std::string kBlue = "(201) 555-0177  Blue Archive";
const std::string kOverseas = "+44 20 5550 0001  Overseas Board";

// A line of the field's full 79 characters that ends with `last`.
std::string full_line(std::string text, const std::string& last) {
  text.resize(79 - last.size(), ' ');
  return text + last;
}

// 201 is listed in two runs, with 212 between them; the international group
// comes last.
void write_boards() {
  const listing::ListingRecord boards[] = {
      {"201", kSilver + "     Newark, NJ      2400 PCBoard", "      Sysop: Pat Example   24 hrs"},
      {"201", kIron + "          Hoboken, NJ     9600 Wildcat!", "      Sysop: Lee Doe   evenings only"},
      {"212", kCopper + "      New York, NY    2400 Opus", "      Sysop: Sam Roe   24 hrs"},
      {"201", kBlue + "        Trenton, NJ     14.4 WWIV", "      Sysop: Kim Poe   weekends"},
      {"000", full_line(kOverseas + "  London, UK   2400 PCBoard", "Harbourside"),
       "      Sysop: Ann Example   nights"},
  };
  listing::RecordFile file;
  ASSERT_EQ(listing::create_listing_file(file, "ringvale.txt"), 0);
  for (const auto& board : boards) listing::write_listing_record(file, board);
  listing::close_record_file(file);
}

class Find : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
    write_boards();
    line = &test::connect_remote_caller();
    app::door_flow.listing_heading = kHeading;
    app::door_flow.listing_file_name = "ringvale.txt";
  }

  // Runs the find with the caller's keys waiting; the text sent back.
  std::string find(const std::string& keys) {
    line->feed(keys);
    app::find_board();
    return test::without_escapes(test::caller_received(*line));
  }

  machine::TestLine* line = nullptr;
};

// The start of each line that follows a dash line: the boards shown.
std::vector<std::string> boards_shown(const std::string& text) {
  std::vector<std::string> shown;
  std::istringstream lines(text);
  std::string previous;
  for (std::string l; std::getline(lines, l); previous = l) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (previous == kDashes) shown.push_back(l.substr(0, l.find("  ", 18)));
  }
  return shown;
}

TEST_F(Find, ShowsEveryBoardWhoseLinesHoldTheText) {
  struct Case {
    const char* answer;
    std::vector<std::string> boards;
    const char* count;
  };
  const Case cases[] = {
      {"silver LAIR", {kSilver}, "1 board found for SILVER LAIR"},     // case, blank inside
      {"   newark, nj  ", {kSilver}, "1 board found for NEWARK, NJ"},  // blanks around dropped
      {"lee doe", {kIron}, "1 board found for LEE DOE"},               // second line
      {"trenton", {kBlue}, "1 board found for TRENTON"},               // later run of 201
      {"London", {kOverseas}, "1 board found for LONDON"},             // international
      {"harbourside", {kOverseas}, "1 board found for HARBOURSIDE"},   // the field's last characters
      {"24 HRS", {kSilver, kCopper}, "2 boards found for 24 HRS"},
      {"sysop:", {kSilver, kIron, kCopper, kBlue, kOverseas}, "5 boards found for SYSOP:"},  // file order
      {"hrs   Sysop", {}, "No board found for HRS   SYSOP"},  // never across the two lines
      {"Newark  NJ", {}, "No board found for NEWARK  NJ"},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string text = find(std::string(c.answer) + "\r\r");
    EXPECT_EQ(boards_shown(text), c.boards) << c.answer;
    std::size_t heading = text.find(kHeading);
    std::size_t count = text.find(std::string(c.count) + "\r\n");
    std::size_t pause = text.find(kPressEnter);
    EXPECT_NE(heading, std::string::npos) << c.answer;
    EXPECT_NE(count, std::string::npos) << c.answer << "\n" << text;
    EXPECT_LT(count, pause) << c.answer;
    EXPECT_TRUE(kit::line_input.input_text.empty()) << c.answer;
  }
}

TEST_F(Find, AnEmptyAnswerGoesStraightBack) {
  for (const char* keys : {"\r", "    \r"}) {
    SetUp();
    std::string text = find(keys);
    EXPECT_NE(text.find("Enter a name or place to find "), std::string::npos) << keys;
    EXPECT_EQ(text.find(kHeading), std::string::npos) << keys;
    EXPECT_EQ(text.find(kPressEnter), std::string::npos) << keys;
  }
}

// A caller on a UTF-8 terminal types accented words as UTF-8; they find the
// board in any case, as the PC's capitals fold them.
TEST(FindUtf8, AnAccentedWordFindsItsBoardInAnyCase) {
  const std::string cafe = "(514) 555-0111  Caf\x82 \x90lectrique";
  for (const char* typed : {"caf\xC3\xA9", "CAF\xC3\x89", "\xC3\xA9LECTRIQUE",
                            "montr\xC3\xA9"
                            "al"}) {
    test::reset_all();
    test::make_temp_dir();
    {
      listing::RecordFile file;
      ASSERT_EQ(listing::create_listing_file(file, "ringvale.txt"), 0);
      listing::write_listing_record(file, {"201", kSilver, "      Sysop: Pat"});
      listing::write_listing_record(file, {"514",
                                           cafe + "  Montr\x82"
                                                  "al, QC",
                                           "      Sysop: Ren\x82"});
      listing::close_record_file(file);
    }
    test::FakeTerminal& line = test::connect_terminal_caller(test::TerminalKind::utf8);
    kit::learn_caller_terminal();
    app::door_flow.listing_heading = kHeading;
    app::door_flow.listing_file_name = "ringvale.txt";
    line.feed(std::string(typed) + "\r\r");
    app::find_board();
    const std::string text = test::without_escapes(test::caller_received(line));
    EXPECT_NE(text.find("1 board found for"), std::string::npos) << typed << "\n" << text;
    EXPECT_NE(text.find("Caf\xC3\xA9 \xC3\x89lectrique"), std::string::npos) << typed;
  }
}

void drop_carrier(void* line) { static_cast<machine::TestLine*>(line)->carrier_ = false; }

// The caller hangs up at the first More prompt: the prompt answers at once,
// and the scan stops there instead of going on to the rest of the file.
TEST_F(Find, ACallerLeavingStopsTheScan) {
  test::write_listing({{"212", 20}});
  machine::clock_schedule(1000, drop_carrier, line);
  std::string text = find("of 212\r");
  EXPECT_TRUE(kit::time_limits.logoff_pending);
  EXPECT_EQ(boards_shown(text).size(), 7u);
  EXPECT_EQ(text.find("found for"), std::string::npos);
  EXPECT_EQ(text.find(kPressEnter), std::string::npos);
}

}  // namespace
