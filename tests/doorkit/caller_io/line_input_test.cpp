// Line input: the editor driven by scripted keys, hot keys, word stacking,
// the non-stop suffix, the prompts and the "More:" page pause.
#include "doorkit/caller_io/line_input.h"

#include <string>
#include <vector>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/key_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/sysop/node_status.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "tests/doorkit/caller_io/caller_io_fixture.h"

namespace console_test {
namespace {

using LineInputTest = CallerIoTest;

// Step back, overwrite with a blank, step back again: this takes one character off the screen.
const std::string kRubOut = "\b \b";
// Bell, then a mark that is rubbed out at once, so the line on the screen looks as it did before.
const std::string kRefused = "\a\x18\b \b";
// Three marks, back over them, three blanks, back again. The cursor ends where it began, so later
// rub-outs still hit the right column.
const std::string kControl = "\x18\x18\x18\b\b\b   \b\b\b";

// The option is the bit of value 4 in door_options; the other bits of the byte are kept.
void set_hot_keys(bool on) {
  std::uint8_t& options = kit::user_state.user_record[kit::user_field::door_options];
  options = static_cast<std::uint8_t>(on ? options | 4 : options & ~4);
}

// Covers the text returned and the exact echo. A refused or control key leaves its trace in the
// echo only, while a line feed and the discarded characters leave none at all.
TEST_F(LineInputTest, EditingKeys) {
  struct Row {
    const char* name;
    std::string keys;
    int maximum;
    std::string text;
    std::string echo;
  };
  // Some literals are split in two because a hex escape takes in the hex digits after it: \x1b
  // followed directly by d would be read as one longer escape. A tab pads to the next multiple of
  // 8, so 3 goes to 8 and 8 to 16, but not past the maximum: from 4 with a maximum of 5 it adds
  // one blank.
  const Row rows[] = {
      {"plain", "abc\r", 255, "abc", "abc"},
      {"line feed ignored", "a\nb\r", 255, "ab", "ab"},
      {"backspace on empty line", "\b\x7f\r", 255, "", ""},
      {"backspace and delete", "abc\b\x7f\r", 255, "a", "abc" + kRubOut + kRubOut},
      {"escape erases all",
       "abc\x1b"
       "d\r",
       255, "d", "abc" + kRubOut + kRubOut + kRubOut + "d"},
      {"tab to a multiple of 8", "abc\t\r", 255, "abc     ", "abc     "},
      {"tab at a multiple of 8 adds 8", "12345678\t\r", 255, "12345678        ", "12345678        "},
      {"tab one short of the maximum", "abcd\t\r", 5, "abcd ", "abcd "},
      {"tab at the maximum", "abc\t\r", 3, "abc", "abc" + kRefused},
      {"past the maximum", "abcd\r", 3, "abc", "abc" + kRefused},
      {"control key",
       "a\x01"
       "b\r",
       255, "ab", "a" + kControl + "b"},
      {"discarded characters",
       "a\x80\xA8\xE0\xFE"
       "b\r",
       255, "ab", "ab"},
      {"characters that pass", "\xA9\xDF\xF7\r", 255, "\xA9\xDF\xF7", "\xA9\xDF\xF7"},
  };
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    machine::keyboard_push_text(r.keys);
    // The old content must be gone from the result: read_line starts with an empty line, unlike
    // line_editor, which continues the text it is given.
    machine::ShortString<255> text = "junk";
    kit::read_line(text, r.maximum);
    EXPECT_EQ(text.str(), r.text) << r.name;
    EXPECT_EQ(line.sent(), r.echo) << r.name;
    EXPECT_EQ(kit::output.line_counter, 1) << r.name;
  }
}

// The setting lets through \x80 and \xE0, which are dropped in the table above.
TEST_F(LineInputTest, AllCharactersAllowed) {
  kit::pcboard_dat.allow_all_characters = true;
  machine::keyboard_push_text(
      "a\x80\xE0"
      "b\r");
  machine::ShortString<255> text;
  kit::read_line(text, 255);
  EXPECT_EQ(text,
            "a\x80\xE0"
            "b");
}

// The text is echoed first and can then be edited like typed text: the backspace removes its b.
TEST_F(LineInputTest, TextPassedInIsTheStartOfTheLine) {
  machine::TestLine& line = connect();
  machine::keyboard_push_text("\bX\r");
  machine::ShortString<255> text = "ab";
  kit::line_editor(text, 10);
  EXPECT_EQ(text, "aX");
  EXPECT_EQ(line.sent(), "ab" + kRubOut + "X");
}

// A text that is already too long is not cut. The tab would pad 6 to 8, but nothing may be added
// past 3, and the refusal is shown once, not once per blank.
TEST_F(LineInputTest, TabAfterATextPassedInPastTheMaximumIsRefusedOnce) {
  machine::TestLine& line = connect();
  machine::keyboard_push_text("\t\r");
  machine::ShortString<255> text = "abcdef";
  kit::line_editor(text, 3);
  EXPECT_EQ(text, "abcdef");
  EXPECT_EQ(line.sent(), "abcdef" + kRefused);
}

TEST_F(LineInputTest, LongLineWrapsBeforeColumn80) {
  machine::TestLine& line = connect();
  machine::keyboard_push_text(std::string(85, 'w') + "\r");
  machine::ShortString<255> text;
  kit::read_line(text, 255);
  // The line end added on the screen is not part of the text, which keeps its 85 characters.
  EXPECT_EQ(text.size(), 85u);
  // The 80th character would stand in column 80: a line end comes first.
  EXPECT_EQ(line.sent(), std::string(79, 'w') + "\r\n" + std::string(6, 'w'));
}

TEST_F(LineInputTest, EchoResetsTheColourFirst) {
  machine::TestLine& line = connect();
  kit::pcboard_sys_state.graphics_mode = true;
  machine::keyboard_push_text("a\r");
  machine::ShortString<255> text;
  kit::read_line(text, 5);
  EXPECT_EQ(line.sent(), "\x1b[0ma");
}

// The counter of 2000 marks output that was aborted. The type-ahead left from before is thrown
// away, so only keys that arrive after the input has begun make up the line.
TEST_F(LineInputTest, OldKeysAreDroppedAfterAnAbort) {
  kit::output.line_counter = 2000;
  kit::output.type_ahead = "old\r";
  keys_later(100, "new\r");
  machine::ShortString<255> text;
  kit::read_line(text, 255);
  EXPECT_EQ(text, "new");
}

// Ctrl-K drops the a typed so far, and the prompt is shown a second time with an empty line. The
// answer is stored in capitals.
TEST_F(LineInputTest, CtrlKEndsTheInputAndThePromptComesAgain) {
  machine::TestLine& line = connect();
  // Typed one by one: a Ctrl-K waiting during output would abort it there.
  keys_later(100, "a");
  keys_later(200, "\x0b");
  keys_later(300, "b\r");
  kit::prompt_line("Name?", "(hint)");
  EXPECT_EQ(kit::line_input.command_line, "B");
  EXPECT_EQ(count_of(line.sent(), "Name? (hint)"), 2);
  EXPECT_EQ(kit::output.line_counter, 2);
}

// The letters typed before the loss are replaced by the single character 227, so a program that
// looks at the text alone can still tell that the caller is gone.
TEST_F(LineInputTest, LostCallerEndsTheInputWith227) {
  machine::TestLine& line = connect();
  kit::environment.run_mode = 'R';
  machine::keyboard_push_text("ab");
  later(1000, [&line] { line.carrier_ = false; });
  machine::ShortString<255> text;
  kit::read_line(text, 255);
  EXPECT_EQ(text, "\xE3");
  EXPECT_TRUE(kit::time_limits.logoff_pending);
}

// Unlike a lost carrier, the sysop's key leaves the text typed so far as it is. Callers have to
// look at logoff_pending, or learn of it from the next get_key.
TEST_F(LineInputTest, SysopLogoffKeyEndsTheInput) {
  keys_later(100, "ab");
  later(200, [] { machine::keyboard_push_extended(0x42); });  // F8
  machine::ShortString<255> text;
  kit::read_line(text, 255);
  EXPECT_TRUE(kit::time_limits.logoff_pending);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(kit::get_key(), kit::carrier_lost_char);
}

// Blanks, commas and semicolons part the words. A run of blanks counts once and leading ones are
// skipped, but two commas enclose an empty word. When the words have run out, next_command gives
// an empty text.
TEST_F(LineInputTest, WordStacking) {
  struct Row {
    std::string typed;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"s 213", {"S", "213", ""}},  {"D;A", {"D", "A", ""}}, {"D,,A", {"D", "", "A", ""}},
      {"  x   y ", {"X", "Y", ""}}, {"", {"", ""}},
  };
  for (const Row& r : rows) {
    SetUp();
    machine::keyboard_push_text(r.typed + "\r");
    kit::input_line();
    for (std::size_t i = 0; i < r.words.size(); ++i) {
      kit::next_command();
      EXPECT_EQ(kit::line_input.input_text.str(), r.words[i]) << "\"" << r.typed << "\" word " << i;
    }
  }
}

// The word returned is cut at 128 characters, but all 200 are taken from the text, so the rest
// does not turn up as the next word.
TEST_F(LineInputTest, NextWordCutsAndCounts) {
  machine::ShortString<255> text = std::string(200, 'a') + " b";
  EXPECT_EQ(kit::next_word(text), std::string(128, 'a'));
  EXPECT_EQ(text, "b");
  kit::line_input.command_line = "A1B2 x";
  kit::next_command();
  EXPECT_EQ(kit::line_input.input_text, "A1B2");
  // The value is made of the digits wherever they stand in the word: A1B2 gives 12. A word without
  // digits gives 0 and does not keep the value from before.
  EXPECT_EQ(kit::line_input.input_value, 12);
  kit::next_command();
  EXPECT_EQ(kit::line_input.input_value, 0);
}

// NS counts only as a separate last word with something before it, and it is then taken off the
// line. It sets the counter to -30000, so far below a page length that no pause comes up; an
// ordinary line leaves it at 2.
TEST_F(LineInputTest, NonStopSuffix) {
  struct Row {
    std::string typed;
    std::string line;
    bool non_stop;
  };
  const Row rows[] = {
      {"S 213 NS", "S 213", true},
      {"s 213 ns", "S 213", true},
      {"S;NS", "S", true},
      {"S 213 NS X", "S 213 NS X", false},
      {"NS", "NS", false},
      {"S NSX", "S NSX", false},
      // The first " NS" decides, even when a later one ends the line.
      {"A NS B NS", "A NS B NS", false},
  };
  for (const Row& r : rows) {
    SetUp();
    machine::keyboard_push_text(r.typed + "\r");
    kit::input_line();
    EXPECT_EQ(kit::line_input.command_line.str(), r.line) << r.typed;
    EXPECT_EQ(kit::output.line_counter, r.non_stop ? -30000 : 2) << r.typed;
  }
}

// The width passed in is that of the prompt, and the length of the answer is added: 5 + 2 gives
// seven blanks. With graphics one sequence clears to the end of the line, so no width is needed.
TEST_F(LineInputTest, EraseWidthTakesAwayPromptAndAnswer) {
  struct Row {
    bool graphics;
    std::string erase;
  };
  const Row rows[] = {{false, "\r" + std::string(7, ' ') + "\r"}, {true, "\r\x1b[K"}};
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    kit::pcboard_sys_state.graphics_mode = r.graphics;
    machine::keyboard_push_text("ab\r");
    kit::read_command_line(5);
    EXPECT_EQ(line.sent(), (r.graphics ? "\x1b[0mab" : "ab") + r.erase) << r.graphics;
    EXPECT_EQ(kit::line_input.command_line, "AB");
  }
}

// 256 + 3 has 3 in its low byte, so three blanks are written.
TEST_F(LineInputTest, EraseInputLineUsesTheLowByteOfItsWidth) {
  machine::TestLine& line = connect();
  kit::erase_input_line(256 + 3);
  EXPECT_EQ(line.sent(), "\r   \r");
}

// The prompt is yellow, the hint green, and the colour is reset before the answer is echoed.
// Asking also puts the full key set into hotkey_chars.
TEST_F(LineInputTest, PromptsInTwoColours) {
  machine::TestLine& line = connect();
  kit::pcboard_sys_state.graphics_mode = true;
  machine::keyboard_push_text("x\r");
  kit::prompt_with_none("Files:", "(U)nflag, ");
  EXPECT_EQ(line.sent(), "\x1b[1;33mFiles: \x1b[1;32m(U)nflag, (Enter)=none? \x1b[0mx\r\n");
  EXPECT_EQ(kit::line_input.hotkey_chars.str(), kit::full_key_set());
}

// From ! to ` there are 64 characters. Less the ten digits and the semicolon that makes 53, and
// the two blanks bring it to 55. The positions are fixed, so a change to the set shows up here.
TEST_F(LineInputTest, FullKeySetLeavesOutDigitsAndSemicolon) {
  std::string_view set = kit::full_key_set();
  EXPECT_EQ(set.size(), 55u);
  for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(set.find(c), std::string_view::npos);
  EXPECT_EQ(set.find(';'), std::string_view::npos);
  EXPECT_EQ(set[12], ' ');
  EXPECT_EQ(set[16], ' ');
  EXPECT_EQ(set.front(), '!');
  EXPECT_EQ(set.back(), '`');
}

// input_line reads up to Enter even when the caller has hot keys on. With them in use the y alone
// would have ended the input.
TEST_F(LineInputTest, HotKeysAreOffAtMenus) {
  set_hot_keys(true);
  machine::keyboard_push_text("yes\r");
  kit::input_line();
  EXPECT_EQ(kit::line_input.command_line, "YES");
}

// hotkey_chars names the keys that do not end the input by themselves but wait for another, as N
// does for NS. Digits wait as well. Two seconds without a key end such an input, while a semicolon
// makes it an ordinary line that needs Enter.
TEST_F(LineInputTest, HotKeyAnswers) {
  struct Row {
    const char* name;
    std::string keys;  // typed at once
    std::string line;
    std::int64_t at_least_ms;
  };
  const Row rows[] = {
      {"Y ends at once", "y", "Y", 0},
      {"N waits, S ends it", "ns", "NS", 0},
      {"N ends after two idle seconds", "n", "N", 2000},
      {"digits wait too", "12", "12", 2000},
      {"semicolon turns hot keys off", "n;yy\r", "N;YY", 0},
  };
  for (const Row& r : rows) {
    SetUp();
    set_hot_keys(true);
    kit::line_input.hotkey_chars = "N";
    machine::keyboard_push_text(r.keys);
    kit::read_command_line(0);
    EXPECT_EQ(kit::line_input.command_line.str(), r.line) << r.name;
    EXPECT_GE(elapsed_ms(), r.at_least_ms) << r.name;
    // The upper limit catches an input that waits for the idle time although its last key should
    // have ended it.
    EXPECT_LT(elapsed_ms(), r.at_least_ms + 500) << r.name;
  }
}

// Hot-key input waits in passes of two seconds, so one minute takes 60 / 2 = 30 of them. The
// time-out leaves 227 in the text, as a lost carrier does.
TEST_F(LineInputTest, HotKeyInputKeepsItsOwnTimeout) {
  machine::TestLine& line = connect();
  set_hot_keys(true);
  kit::line_input.hotkey_chars = "N";
  kit::pcboard_dat.keyboard_timeout = 1;
  machine::ShortString<255> text;
  kit::read_line(text, 10);
  EXPECT_EQ(text, "\xE3");
  EXPECT_TRUE(kit::time_limits.logoff_pending);
  EXPECT_GE(elapsed_ms(), 60000);
  EXPECT_LT(elapsed_ms(), 61000);
  EXPECT_NE(line.sent().find("Keyboard Time Expired!"), std::string::npos);
  // The last half minute beeps on every pass: countdown 28 down to 2.
  EXPECT_EQ(count_of(line.sent(), "\a"), 14);
  // The cursor block is drawn and taken away on every pass.
  EXPECT_EQ(count_of(line.sent(), "\xB0\b \b"), 30);
}

// 71582789 minutes times 60 wraps to 44 seconds in 32 bits.
TEST_F(LineInputTest, HugeKeyboardTimeoutDoesNotWrapIntoAShortOne) {
  machine::TestLine& line = connect();
  set_hot_keys(true);
  kit::line_input.hotkey_chars = "N";
  kit::pcboard_dat.keyboard_timeout = 71582789;
  // The key comes after 50 seconds, later than the 44 the wrapped value would allow, so a wrap
  // would show as a time-out before it.
  later(50000, [&line] { line.feed("y"); });
  machine::ShortString<255> text;
  kit::read_line(text, 10);
  EXPECT_EQ(text, "y");
  EXPECT_FALSE(kit::time_limits.logoff_pending);
  EXPECT_EQ(count_of(line.sent(), "\a"), 0);
}

// Time for 4 minutes is allowed, and the first input gives the warning after its line end. The
// second falls in the same minute and stays quiet, because the value already announced is
// remembered.
TEST_F(LineInputTest, DisconnectWarningOncePerMinuteValue) {
  machine::TestLine& line = connect();
  kit::sys_set_word(kit::sys_field::time_allowed, 4);
  machine::keyboard_push_text("a\rb\r");
  kit::input_line();
  EXPECT_EQ(line.take_sent(), "a\r\nWarning: Automatic disconnect in (4) minutes!\r\n\a\r\n");
  kit::input_line();
  EXPECT_EQ(line.take_sent(), "b\r\n");
}

TEST_F(LineInputTest, NoDisconnectWarningInALocalRun) {
  machine::TestLine& line = connect();
  kit::environment.run_mode = 'K';
  kit::sys_set_word(kit::sys_field::time_allowed, 2);
  machine::keyboard_push_text("a\r");
  kit::input_line();
  EXPECT_EQ(line.sent(), "a\r\n");
}

// Capture and printer are off while the prompt is shown and must be back on afterwards, which the
// two flags show. The capture file then holds only the text displayed after the prompt.
TEST_F(LineInputTest, PausePromptIsNeitherCapturedNorPrinted) {
  std::string dir = test::make_temp_dir();
  kit::environment.capture_file_name = "DEBUG.OUT";
  kit::open_capture();
  kit::sysop_keys.printer_echo = true;
  machine::keyboard_push_text("q\r");
  kit::pause_prompt("Wait:", "(hint)");
  EXPECT_TRUE(kit::sysop_keys.capture_on);
  EXPECT_TRUE(kit::sysop_keys.printer_echo);
  EXPECT_EQ(kit::output.line_counter, 1);
  kit::sysop_keys.printer_echo = false;
  kit::display_text("after");
  kit::close_capture();
  EXPECT_EQ(test::read_file(dir + "/DEBUG.OUT"), "after");
}

// The stacked words are lost too, not just the x: command_line is empty although it held S 213
// before the call.
TEST_F(LineInputTest, PressEnterThrowsTheAnswerAway) {
  machine::TestLine& line = connect();
  kit::line_input.command_line = "S 213";
  machine::keyboard_push_text("x\r");
  kit::press_enter();
  EXPECT_TRUE(kit::line_input.command_line.empty());
  EXPECT_TRUE(kit::line_input.input_text.empty());
  const std::string prompt = "Press (Enter) to continue: ";
  // The erase covers the prompt (26), the 12 of the time prefix and the answer.
  EXPECT_EQ(line.sent(), "\r\n" + prompt + "x\r" + std::string(26 + 12 + 1, ' ') + "\r");
}

// The counter starts at 24, one past the page length of 23 and the first value that pauses. The
// two texts stand for commands still waiting when the pause interrupts them.
class MoreTest : public LineInputTest {
 protected:
  void SetUp() override {
    LineInputTest::SetUp();
    kit::user_state.user_record[kit::user_field::page_length] = 23;
    kit::output.line_counter = 24;
    kit::line_input.command_line = "213 X";
    kit::line_input.input_text = "S";
  }
};

// The counter carries the decision on to later output: 1 begins a new page, 2000 marks the output
// as aborted, and -30000 puts the next pause out of reach. Full words and single letters are both
// accepted.
TEST_F(MoreTest, Answers) {
  struct Row {
    std::string keys;
    bool stop;
    std::int16_t line_counter;
    int prompts;
  };
  const Row rows[] = {
      {"\r", false, 1, 1},     {"y\r", false, 1, 1},       {"yes\r", false, 1, 1},  {"n\r", true, 2000, 1},
      {"no\r", true, 2000, 1}, {"ns\r", false, -30000, 1}, {"x\ry\r", false, 1, 2},  // anything else asks again
  };
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    machine::keyboard_push_text(r.keys);
    EXPECT_EQ(kit::more_check(), r.stop) << r.keys;
    EXPECT_EQ(kit::output.line_counter, r.line_counter) << r.keys;
    EXPECT_EQ(count_of(line.sent(), "More: (Enter) or (Y)es, (N)o, (NS)non-stop? "), r.prompts) << r.keys;
    EXPECT_EQ(count_of(line.sent(), " left) More:"), r.prompts) << r.keys;
    // The words stacked before the pause survive it.
    EXPECT_EQ(kit::line_input.command_line, "213 X") << r.keys;
    EXPECT_EQ(kit::line_input.input_text, "S") << r.keys;
  }
}

// A pause needs a counter above the page length. Aborted output and a pending logoff both stop
// without asking, while no_more_prompts goes on without asking. In the row with page length 10
// even a counter of 500 brings up no prompt.
TEST_F(MoreTest, WhenThePromptIsShown) {
  struct Row {
    const char* name;
    int page_length;
    std::int16_t line_counter;
    bool no_more_prompts;
    bool logoff;
    bool stop;
    bool shown;
  };
  const Row rows[] = {
      {"page full", 23, 24, false, false, false, true},
      {"page not yet full", 23, 23, false, false, false, false},
      {"page length 10 never pauses", 10, 500, false, false, false, false},
      {"non-stop", 23, -29000, false, false, false, false},
      {"aborted output stops unasked", 23, 2000, false, false, true, false},
      {"being logged off stops", 23, 24, false, true, true, false},
      {"no more prompts", 23, 500, true, false, false, false},
  };
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& line = connect();
    kit::user_state.user_record[kit::user_field::page_length] = static_cast<std::uint8_t>(r.page_length);
    kit::output.line_counter = r.line_counter;
    kit::environment.no_more_prompts = r.no_more_prompts;
    kit::time_limits.logoff_pending = r.logoff;
    // Pushed in every row so that a prompt, wanted or not, gets its answer and the test does not
    // hang in the wait.
    machine::keyboard_push_text("\r");
    EXPECT_EQ(kit::more_check(), r.stop) << r.name;
    EXPECT_EQ(line.sent().find("More:") != std::string::npos, r.shown) << r.name;
  }
}

TEST_F(MoreTest, FlagAnswerRunsFileFlaggingThenAsksAgain) {
  machine::TestLine& line = connect();
  // The keys serve three inputs: f for the first prompt, the file name for the flagging, and an
  // empty answer for the prompt that comes back.
  machine::keyboard_push_text("f\rgame.zip\r\r");
  EXPECT_FALSE(kit::more_check());
  // The name is stored in capitals, while the command line saved before the pause is untouched by
  // the extra input.
  EXPECT_EQ(kit::node_state.flagged_list, "GAME.ZIP");
  EXPECT_EQ(count_of(line.sent(), "More:"), 2);
  EXPECT_NE(line.sent().find("Filename(s) to flag:"), std::string::npos);
  EXPECT_EQ(kit::line_input.command_line, "213 X");
}

// The pause sets hotkey_chars to N itself. With the full set left in place y would have to wait
// out the idle time, and its upper limit of 500 ms would fail. A lone n takes two seconds, because
// an s might still follow.
TEST_F(MoreTest, HotKeyCallerAnswersWithOneKey) {
  struct Row {
    std::string keys;
    bool stop;
    std::int16_t line_counter;
    std::int64_t at_least_ms;
  };
  const Row rows[] = {
      {"y", false, 1, 0},
      {"ns", false, -30000, 0},
      {"n", true, 2000, 2000},
  };
  for (const Row& r : rows) {
    SetUp();
    set_hot_keys(true);
    kit::allow_all_keys();  // the menu before left the full set
    machine::keyboard_push_text(r.keys);
    EXPECT_EQ(kit::more_check(), r.stop) << r.keys;
    EXPECT_EQ(kit::output.line_counter, r.line_counter) << r.keys;
    EXPECT_GE(elapsed_ms(), r.at_least_ms) << r.keys;
    EXPECT_LT(elapsed_ms(), r.at_least_ms + 500) << r.keys;
    EXPECT_EQ(kit::line_input.hotkey_chars, "N") << r.keys;
  }
}

}  // namespace
}  // namespace console_test
