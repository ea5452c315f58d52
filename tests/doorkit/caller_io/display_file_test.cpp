// Display files as a caller on COM1 receives them.
#include "doorkit/caller_io/display_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/timing/time_limits.h"
#include "tests/support/door_board.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

namespace {

class DisplayFile : public ::testing::Test {
 protected:
  // The order matters. The colour reset needs the connected caller, and the last step takes its
  // bytes off the line, so that a test sees only what it causes itself. Tests with a table call
  // this again for each case to get a clean kit and an empty directory.
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
    line = &test::connect_remote_caller();
    kit::reset_colour();
    test::caller_received(*line);
  }

  // What the caller receives for the file, after the colour reset that
  // begins every shown file.
  std::string shown(std::string_view name, bool as_lines = false) {
    // Reading the line also empties it, so each call returns just the bytes of its own file and
    // two calls in one test do not mix.
    if (as_lines)
      kit::display_file_as_lines(name);
    else
      kit::display_file(name);
    return test::caller_received(*line);
  }

  // The text is expanded in place in a 255-character string, so a longer result loses its end
  // here.
  std::string expanded(std::string_view text) {
    machine::ShortString<255> t = text;
    kit::expand_macros(t);
    return t.str();
  }

  // Set by SetUp and not owned. It is fetched anew with each SetUp, so do not keep a copy across
  // cases.
  machine::TestLine* line = nullptr;
};

// With graphics and .SPA the order is acdata.aG.SPA, acdata.aG, acdata.a.SPA, acdata.a: the G
// counts for more than the language. Without graphics the G files are passed over, even when
// nothing else exists and the caller then gets nothing.
TEST_F(DisplayFile, TakesTheFirstVariantThatExists) {
  struct Case {
    std::vector<const char*> files;
    bool graphics;
    const char* language;
    const char* shown;  // empty: nothing
  };
  const Case cases[] = {
      {{"acdata.a", "acdata.aG"}, true, "", "acdata.aG"},
      {{"acdata.a"}, true, "", "acdata.a"},
      {{"acdata.aG"}, false, "", ""},
      {{"acdata.a", "acdata.aG"}, false, "", "acdata.a"},
      {{"acdata.a", "acdata.aG", "acdata.a.SPA", "acdata.aG.SPA"}, true, ".SPA", "acdata.aG.SPA"},
      {{"acdata.a", "acdata.aG", "acdata.a.SPA"}, true, ".SPA", "acdata.aG"},
      {{"acdata.a", "acdata.a.SPA"}, true, ".SPA", "acdata.a.SPA"},
      {{"acdata.a", "acdata.aG.SPA"}, false, ".SPA", "acdata.a"},
      {{}, true, "", ""},
  };
  for (const auto& c : cases) {
    SetUp();
    // Each file holds its own name, so the text received tells which variant was opened.
    for (const char* file : c.files) test::write_file(file, std::string("this is ") + file + "\r\n");
    kit::pcboard_sys_state.graphics_mode = c.graphics;
    kit::pcboard_sys_state.language = c.language;
    std::string sent = test::without_escapes(shown("acdata.a"));
    std::string expected = *c.shown ? std::string("this is ") + c.shown + "\r\n" : "";
    EXPECT_EQ(sent, expected) << c.shown;
  }
}

// A line feed without its carriage return is dropped and joins the two lines. The 256-character
// line is twice the 128-character piece, and no line end may appear between the pieces.
TEST_F(DisplayFile, LineEndsAndTheEndOfFileMark) {
  struct Case {
    std::string file;
    std::string sent;
  };
  const Case cases[] = {
      {"one\r\ntwo", "one\r\ntwo"},        // the last line has no line end
      {"one\ntwo\r\n", "onetwo\r\n"},      // a line feed alone ends nothing
      {"one\r\n\x1a two\r\n", "one\r\n"},  // Ctrl-Z ends the display
      {"", ""},
      {std::string(256, 'a') + "\r\n", std::string(256, 'a') + "\r\n"},  // across a block
  };
  for (const auto& c : cases) {
    SetUp();
    test::write_file("screen", c.file);
    EXPECT_EQ(test::without_escapes(shown("screen")), c.sent);
  }
}

TEST_F(DisplayFile, BeginsWithTheColourResetAndForgetsTheColourInForce) {
  test::write_file("screen", "\x1b[1;31mred\r\n");
  // Puts red in force and clears it off the line, so that the sequence seen next can only come
  // from the file display.
  kit::display_text(kit::colour_red());
  test::caller_received(*line);
  EXPECT_EQ(shown("screen"), "\x1b[0m\x1b[1;31mred\r\n");
  // The file's own sequences changed the colour behind the kit's back: even
  // the reset's own text is sent again.
  EXPECT_EQ(kit::colour_default(), "\x1b[0m");
}

// Each piece of a long line is expanded on its own, so a macro name split by
// the 128-character cut stays as written.
TEST_F(DisplayFile, ALongLineIsShownInPiecesOf128) {
  kit::pcboard_sys_state.first_name = "JOHN";
  // The first piece ends after 125 + 3 characters, so it holds $FI and the next one starts with
  // RST$. Neither is a macro name, and the text arrives unchanged.
  std::string file = std::string(125, 'a') + "$FIRST$" + std::string(168, 'b') + "\r\n";
  ASSERT_EQ(file.size(), 302u);
  test::write_file("screen", file);
  std::string sent = test::without_escapes(shown("screen"));
  EXPECT_EQ(sent, file);
  EXPECT_EQ(test::count_of(sent, "\r\n"), 1);
  // Here 121 + 7 is exactly 128: the whole name fits in the first piece and is replaced.
  test::write_file("screen", std::string(121, 'a') + "$FIRST$" + std::string(172, 'b') + "\r\n");
  EXPECT_EQ(test::without_escapes(shown("screen")), std::string(121, 'a') + "JOHN" + std::string(172, 'b') + "\r\n");
}

TEST_F(DisplayFile, AScreenClearStartsANewPageOnlyInRawStyle) {
  for (bool as_lines : {false, true}) {
    SetUp();
    test::write_file("screen", "\x1b[2Jtop\r\n");
    // A start value other than 0 tells the styles apart: raw goes 7, 0, 1, while lines style
    // leaves the counter alone at the clear and goes from 7 to 8.
    kit::output.line_counter = 7;
    std::string sent = shown("screen", as_lines);
    EXPECT_EQ(sent.substr(sent.find("\x1b[2J")), "\x1b[2Jtop\r\n") << as_lines;
    // Raw style: the counter restarts at 0 and the line end counts one.
    EXPECT_EQ(kit::output.line_counter, as_lines ? 8 : 1) << as_lines;
  }
}

// The two lines that have a line end go out with their macros as written. The last one has none,
// and its $NAME$ is replaced.
TEST_F(DisplayFile, LinesStyleBlanksALeadingSemicolonAndExpandsNothing) {
  kit::user_state.user_name = "JOHN CALLER";
  test::write_file("closing", ";comment\r\nBye $NAME$\r\nlast $NAME$");
  EXPECT_EQ(test::without_escapes(shown("closing", true)), " comment\r\nBye $NAME$\r\nlast JOHN CALLER");
}

TEST_F(DisplayFile, ThePagePauseStopsOrGoesOnNonStop) {
  std::string file;
  for (int i = 1; i <= 60; ++i) file += "line " + std::to_string(i) + "\r\n";
  test::write_file("long", file);
  struct Case {
    const char* answers;
    int prompts;
    const char* last_line;
  };
  const Case cases[] = {
      {"N\r", 1, "line 23\r\n"},
      {"NS\r", 1, "line 60\r\n"},
      {"\r\r", 2, "line 60\r\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    // SetUp has moved to a new temporary directory, so the file must be written again.
    test::write_file("long", file);
    kit::user_state.user_record[kit::user_field::page_length] = 23;
    kit::output.line_counter = 1;  // as a line input leaves it
    // The answers are fed before the display starts and wait on the line until a prompt reads
    // them.
    line->feed(c.answers);
    std::string sent = test::without_escapes(shown("long"));
    EXPECT_EQ(test::count_of(sent, "More:"), c.prompts) << c.answers;
    // The prompt and its erasing follow the last line shown, so the tail is cut after the first
    // line end.
    std::string tail = sent.substr(sent.rfind("line "));
    EXPECT_EQ(tail.substr(0, tail.find('\n') + 1), c.last_line) << c.answers;
  }
}

// A counter of 2000 marks aborted output. Not even the opening colour reset is sent then.
TEST_F(DisplayFile, NothingIsShownAfterAnAbort) {
  test::write_file("screen", "text\r\n");
  kit::output.line_counter = 2000;
  EXPECT_EQ(shown("screen"), "");
}

TEST_F(DisplayFile, TheMacroValues) {
  // The speed fields are five characters wide, and $C$ gives the padding blank along with the
  // 2400.
  kit::sys_set_text(kit::sys_field::connect_speed, 5, "2400");
  kit::sys_set_text(kit::sys_field::dte_speed, 5, "19200");
  kit::environment.system_dir = "C:\\PCB";
  kit::environment.door_res_path = "\\$DOOR.RES";
  kit::pcboard_sys_state.first_name = "JOHN";
  kit::environment.scratch_file_name = "7.ZIP";
  kit::environment.mail_file_name = "7.ZIP";
  kit::pcboard_dat.sysop_name = "Pat Sysop";
  kit::user_state.user_name = "JOHN CALLER";
  kit::user_state.user_record[kit::user_field::door_conference] = 12;
  kit::pcboard_dat.node_text = "3";
  const std::pair<const char*, std::string> cases[] = {
      {"$C$", "2400 "},
      {"$B$", "19200"},
      {"$N$", "1"},
      {"$R$", "\\$DOOR.RES"},
      {"$@$", "@C:\\PCB\\$DOOR.NAM"},
      {"$FIRST$", "JOHN"},
      {"$SCRATCH$", "7.ZIP"},
      {"$MAIL$", "7.ZIP"},
      {"$SYSOP$", "Pat Sysop"},
      {"$NAME$", "JOHN CALLER"},
      {"$CONF$", "12"},
      {"$TIME$", std::to_string(kit::minutes_left())},
      {"$NODE$", "3"},
  };
  // The angle brackets show that the text around a macro stays and make a blank at the end of a
  // value visible.
  for (const auto& [macro, value] : cases)
    EXPECT_EQ(expanded(std::string("<") + macro + ">"), "<" + value + ">") << macro;
  kit::pcboard_sys_state.local_connect = true;
  EXPECT_EQ(expanded("$N$"), "0");
}

// Names match only in capitals. Each macro is replaced at most ten times in a text, so the
// eleventh $FIRST$ stays. In $$NAME$$ the inner $NAME$ is found and the outer dollar signs remain.
TEST_F(DisplayFile, MacroReplacementRules) {
  kit::pcboard_sys_state.first_name = "JOHN";
  kit::user_state.user_name = "JOHN CALLER";
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "$FIRST$";
  std::string ten_johns;
  for (int i = 0; i < 10; ++i) ten_johns += "JOHN";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Hello $FIRST$, you have $TIME$ minutes",
       "Hello JOHN, you have " + std::to_string(kit::minutes_left()) + " minutes"},
      {eleven, ten_johns + "$FIRST$"},
      {"$first$ $Name$", "$first$ $Name$"},
      {"no macros here", "no macros here"},
      {"$$NAME$$", "$JOHN CALLER$"},
  };
  for (const auto& c : cases) EXPECT_EQ(expanded(c.text), c.expected) << c.text;
}

// A value is expanded again only by the macros after its own in the table,
// and a value holding its own name stops after ten rounds.
TEST_F(DisplayFile, MacrosAreTriedInTableOrderWithinTheLimit) {
  kit::pcboard_sys_state.first_name = "$NAME$";
  kit::user_state.user_name = "$FIRST$";
  EXPECT_EQ(expanded("$FIRST$"), "$FIRST$");  // FIRST -> $NAME$ -> $FIRST$, not again
  EXPECT_EQ(expanded("$NAME$"), "$FIRST$");
  // Each round puts the name back and adds one exclamation mark, so the marks count the rounds.
  kit::pcboard_sys_state.first_name = "$FIRST$!";
  EXPECT_EQ(expanded("$FIRST$"), "$FIRST$" + std::string(10, '!'));
}

// A value gives at most 65 characters, and the whole text at most 255. In the second text 240 are
// taken, so only 15 of the 65 still fit.
TEST_F(DisplayFile, LongValuesAndTextsAreCut) {
  kit::pcboard_dat.sysop_name = std::string(100, 's');
  EXPECT_EQ(expanded("[$SYSOP$]"), "[" + std::string(65, 's') + "]");
  std::string text = std::string(240, 'x') + "$SYSOP$";
  EXPECT_EQ(expanded(text), std::string(240, 'x') + std::string(15, 's'));
}

}  // namespace
