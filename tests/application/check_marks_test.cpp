// What the check found, in the door's own lists: the marks of C and F, the
// boards CHECK_HIDE_DAYS leaves out, and a board's first screen before the
// caller connects to it, from a fixture results file.
#include "application/check_marks.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "application/connect.h"
#include "application/door_flow.h"
#include "application/find.h"
#include "application/settings.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/timing/time_limits.h"
#include "listing/check_results.h"
#include "listing/record_file.h"
#include "machine/line/caller_terminal.h"
#include "machine/line/serial.h"
#include "machine/pc/video.h"
#include "tests/support/door_board.h"
#include "tests/support/loopback.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

namespace {

// A caller who types each step's keys once its text has been sent.
class Caller : public machine::TestLine {
 public:
  struct Step {
    std::string when;
    std::string keys;
  };
  std::vector<Step> steps;
  std::string seen;

  int write(const std::uint8_t* bytes, int count) override {
    int n = TestLine::write(bytes, count);
    seen.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    while (next_ < steps.size() && seen.find(steps[next_].when, from_) != std::string::npos) {
      from_ = seen.find(steps[next_].when, from_) + steps[next_].when.size();
      feed(steps[next_++].keys);
    }
    return n;
  }

 private:
  std::size_t next_ = 0;
  std::size_t from_ = 0;
};

const std::string kFind = "Enter a name or place to find ";
const std::string kNumber = "Enter the number of the board to connect to ";

// Local seconds of a day of December 2026 at noon, as the door's clock
// reads it (the tests' clock starts on the 22nd).
std::int64_t december(int day) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&t));
}

// A board that refuses at once: its port was given up.
int closed_port() {
  int port = 0;
  ::close(test::loopback_listener(port));
  return port;
}

const std::string kPreview = "\x1b[2J\x1b[1;31mRED BOARD\x1b[5;10H\x1b[0;32mHere \xcd\xcd\a";

class CheckMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
    auto owned = std::make_unique<Caller>();
    caller = owned.get();
    test::connect_remote_caller();
    machine::com_bind(0, std::move(owned));
    kit::pcboard_dat.keyboard_timeout = 0;
    kit::sys_set_word(kit::sys_field::time_allowed, 30000);
    app::door_flow.listing_heading = "Test boards";
    app::door_flow.listing_file_name = "ringvale.txt";
    app::connect_state.connect_on = true;
    app::connect_state.connect_local_on = true;
    app::find_state.find_on = true;
    port = closed_port();
    const listing::ListingRecord boards[] = {
        {"201", "(201) 555-0101  Up Board    Newark, NJ", "      telnet://127.0.0.1:" + std::to_string(port)},
        {"201", "(201) 555-0102  Down Board  Newark, NJ", "      telnet://127.0.0.2:" + std::to_string(port)},
        {"201", "(201) 555-0103  Lately Down Newark, NJ", "      telnet://127.0.0.3:" + std::to_string(port)},
        {"201", "(201) 555-0104  New Board   Newark, NJ", "      telnet://127.0.0.4:" + std::to_string(port)},
        {"201", "(201) 555-0105  Modem Only  Newark, NJ", "      24 hrs"},
    };
    listing::RecordFile file;
    ASSERT_EQ(listing::create_listing_file(file, "ringvale.txt"), 0);
    for (const auto& board : boards) listing::write_listing_record(file, board);
    listing::close_record_file(file);
  }

  // Up Board answered on the 20th with a screen; Down Board has not since
  // the 1st; Lately Down not since the 19th; New Board was never checked.
  void write_results() {
    std::string text = std::string(listing::check_results_heading) + "\n";
    listing::CheckResult up;
    up.host = "127.0.0.1";
    up.port = port;
    up.tried = up.last_answered = december(20);
    up.answered = true;
    up.attempts = up.successes = 3;
    up.preview = kPreview;
    listing::CheckResult down;
    down.host = "127.0.0.2";
    down.port = port;
    down.tried = december(21);
    down.down_since = december(1);
    down.attempts = 6;
    down.failure = listing::CheckFailure::no_answer;
    listing::CheckResult lately = down;
    lately.host = "127.0.0.3";
    lately.down_since = december(19);
    lately.last_answered = december(18);
    lately.failure = listing::CheckFailure::refused;
    for (const auto& r : {up, down, lately}) text += listing::check_result_line(r);
    test::write_file("ringvale.txt.chk", text);
  }

  std::string shown() const { return test::without_escapes(caller->seen); }

  void list_in_c(const std::string& number) {
    caller->steps = {{kFind, "newark\r"}, {kNumber, number}};
    app::connect_board();
  }

  Caller* caller = nullptr;
  int port = 0;
};

TEST_F(CheckMarks, EachCheckedBoardIsMarkedInCAndF) {
  write_results();
  list_in_c("\r");
  const std::string c = shown();
  EXPECT_NE(c.find("--- 1 answered on 12-20-26 ---"), std::string::npos) << c;
  EXPECT_NE(c.find("--- 2 no answer since 12-01-26 ---"), std::string::npos) << c;
  EXPECT_NE(c.find("--- 3 no answer since 12-19-26 ---"), std::string::npos) << c;
  EXPECT_NE(c.find("--- 4 -------"), std::string::npos) << c;

  SetUp();
  write_results();
  caller->steps = {{kFind, "newark\r"}, {test::kPressEnter.data(), "\r"}};
  app::find_board();
  const std::string f = shown();
  EXPECT_NE(f.find("--- answered on 12-20-26 ---"), std::string::npos) << f;
  EXPECT_NE(f.find("--- no answer since 12-01-26 ---"), std::string::npos) << f;
  EXPECT_NE(f.find("--- no answer since 12-19-26 ---"), std::string::npos) << f;
  // New Board and Modem Only carry none.
  EXPECT_NE(f.find(std::string(79, '-') + "\r\n(201) 555-0104"), std::string::npos) << f;
  EXPECT_NE(f.find(std::string(79, '-') + "\r\n(201) 555-0105"), std::string::npos) << f;
}

TEST_F(CheckMarks, WithoutAResultsFileTheListsAreAsBefore) {
  list_in_c("\r");
  const std::string c = shown();
  EXPECT_EQ(c.find("answer"), std::string::npos) << c;
  EXPECT_NE(c.find("--- 1 -------"), std::string::npos) << c;
  EXPECT_NE(c.find("--- 4 -------"), std::string::npos) << c;

  // A file that is not a results file is none.
  SetUp();
  test::write_file("ringvale.txt.chk", "ringindex check 1\nbroken\n");
  caller->steps = {{kFind, "newark\r"}, {test::kPressEnter.data(), "\r"}};
  app::find_board();
  EXPECT_EQ(shown().find("answer"), std::string::npos) << shown();
}

// Left out of C: boards not answering for the days set, counted from the
// first failure since they last answered; the others stay, numbered on.
TEST_F(CheckMarks, CheckHideDaysLeavesOutTheBoardsLongSilent) {
  struct Case {
    const char* setting;
    std::vector<std::string> listed;
    std::vector<std::string> left_out;
  };
  const Case cases[] = {
      {"CHECK_HIDE_DAYS=0", {"Up Board", "Down Board", "Lately Down", "New Board"}, {}},
      {"CHECK_HIDE_DAYS=14", {"Up Board", "Lately Down", "New Board"}, {"Down Board"}},
      {"CHECK_HIDE_DAYS=2", {"Up Board", "New Board"}, {"Down Board", "Lately Down"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    SetUp();
    write_results();
    ASSERT_EQ(app::apply_setting_line(c.setting, app::setting_rows()), "");
    list_in_c("\r");
    const std::string text = shown();
    for (std::size_t i = 0; i < c.listed.size(); ++i) {
      const std::string numbered = "--- " + std::to_string(i + 1) + " ";
      const std::size_t at = text.find(numbered);
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_EQ(text.find(c.listed[i], at), text.find("(201)", at) + 16) << text;
    }
    for (const std::string& name : c.left_out) EXPECT_EQ(text.find(name), std::string::npos) << text;
  }
  EXPECT_EQ(app::apply_setting_line("CHECK_HIDE_DAYS=soon", app::setting_rows()),
            "CHECK_HIDE_DAYS takes a number from 0 to 99999");
}

// The chosen board's first screen is drawn as the door's page, for the
// caller and on the sysop's screen, before the question; "n" goes back.
TEST_F(CheckMarks, ThePreviewIsShownBeforeTheQuestion) {
  struct Case {
    const char* name;
    machine::Charset charset;
    std::string glyphs;  // the two double bars, as the caller receives them
  };
  const Case cases[] = {
      {"a CP437 caller", machine::Charset::cp437, "\xcd\xcd"},
      {"a UTF-8 caller", machine::Charset::utf8, "\xe2\x95\x90\xe2\x95\x90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    write_results();
    machine::caller_terminal_force(0, c.charset);
    caller->steps = {{kFind, "newark\r"}, {kNumber, "1\r"}, {"(Y/n) ", "n\r"}};
    app::connect_board();
    const std::string& seen = caller->seen;
    const std::size_t page = seen.find("RED BOARD");
    ASSERT_NE(page, std::string::npos) << shown();
    EXPECT_NE(seen.find("\x1b[5;1f", page), std::string::npos) << shown();
    EXPECT_NE(seen.find("Here " + c.glyphs, page), std::string::npos) << shown();
    EXPECT_EQ(seen.find('\a', page), std::string::npos);
    EXPECT_NE(shown().find("Connect to (201) 555-0101  Up Board    Newark, NJ? (Y/n)"), std::string::npos)
        << shown();
    EXPECT_EQ(shown().find("Connecting to"), std::string::npos) << shown();
    // The sysop sees the page too.
    const std::string local = machine::video_page_text();
    EXPECT_NE(local.find("RED BOARD"), std::string::npos) << local;
    EXPECT_NE(local.find("         Here \xe2\x95\x90\xe2\x95\x90"), std::string::npos) << local;
  }
}

// Yes, or a board with no screen kept: the connection is made as ever.
TEST_F(CheckMarks, YesOrABoardWithoutAPreviewConnects) {
  struct Case {
    const char* number;
    std::vector<std::string> answers;
    bool asked;
  };
  const Case cases[] = {
      {"1\r", {"\r"}, true},  // Enter is yes
      {"1\r", {"y\r"}, true},
      {"2\r", {}, false},  // checked, no screen kept
      {"4\r", {}, false},  // never checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    SetUp();
    write_results();
    caller->steps = {{kFind, "newark\r"}, {kNumber, c.number}};
    for (const std::string& a : c.answers) caller->steps.push_back({"(Y/n) ", a});
    caller->steps.push_back({test::kPressEnter.data(), "\r"});
    app::connect_board();
    EXPECT_EQ(shown().find("(Y/n)") != std::string::npos, c.asked) << shown();
    EXPECT_NE(shown().find("Connecting to (201) 555-010"), std::string::npos) << shown();
  }
}

}  // namespace
