// The caller's terminal learnt at the start: the probe against terminals
// that answer as UTF-8, as CP437 or not at all, and the setting that forces
// it; then what the caller sees and what typed UTF-8 becomes.
#include "doorkit/caller_io/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "machine/core/clock.h"
#include "machine/core/wait.h"
#include "machine/line/caller_terminal.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

namespace {

using test::TerminalKind;

TEST(TerminalProbe, LearnsTheTerminalAndSpeaksToItSo) {
  struct Row {
    const char* name;
    TerminalKind kind;
    int setting;  // CHARSET: 0 AUTO, 1 CP437, 2 UTF8
    bool probed, utf8, homes;
    std::string after;      // what a clear and "Café │" become
    int host_says = -1;     // the host's word: -1 none, 0 CP437, 1 UTF-8
    const char* type = "";  // the telnet client's terminal type
  };
  const Row rows[] = {
      {"UTF-8 terminal", TerminalKind::utf8, 0, true, true, false, "\x1b[2J\x1b[HCaf\xC3\xA9 \xE2\x94\x82"},
      {"CP437 terminal: the bytes of today", TerminalKind::cp437, 0, true, false, true, "\x1b[2JCaf\x82 \xB3"},
      {"no answer: today's CP437 terminal", TerminalKind::silent, 0, true, false, true, "\x1b[2JCaf\x82 \xB3"},
      {"CHARSET=CP437: no probe", TerminalKind::utf8, 1, false, false, true, "\x1b[2JCaf\x82 \xB3"},
      {"CHARSET=UTF8: no probe", TerminalKind::silent, 2, false, true, false,
       "\x1b[2J\x1b[HCaf\xC3\xA9 \xE2\x94\x82"},
      {"no answer, the host says UTF-8", TerminalKind::silent, 0, true, true, false,
       "\x1b[2J\x1b[HCaf\xC3\xA9 \xE2\x94\x82", 1},
      {"no answer, an xterm by its type", TerminalKind::silent, 0, true, false, false, "\x1b[2J\x1b[HCaf\x82 \xB3",
       -1, "XTERM-256COLOR"},
      {"the answer outweighs the host", TerminalKind::cp437, 0, true, false, true, "\x1b[2JCaf\x82 \xB3", 1,
       "xterm"},
  };
  for (const Row& r : rows) {
    test::reset_all();
    test::FakeTerminal& line = test::connect_terminal_caller(r.kind);
    kit::terminal_probe.charset_setting = r.setting;
    if (r.host_says >= 0) machine::caller_terminal_host_says_utf8(r.host_says == 1);
    machine::caller_terminal.caller_terminal_type = r.type;
    kit::learn_caller_terminal();
    EXPECT_EQ(test::caller_received(line), r.probed ? std::string(machine::kCallerProbeText) : "") << r.name;
    EXPECT_EQ(machine::caller_terminal.caller_utf8, r.utf8) << r.name;
    EXPECT_EQ(machine::caller_terminal.caller_homes_on_clear, r.homes) << r.name;
    kit::clear_screen();
    kit::display_text("Caf\x82 \xB3");
    EXPECT_EQ(test::caller_received(line), r.after) << r.name;
  }
}

// A terminal far away answers after the wait: taken for CP437 until then,
// and spoken to as what it is from its answer on.
TEST(TerminalProbe, AnAnswerAfterTheWaitStillCounts) {
  test::reset_all();
  test::FakeTerminal& line = test::connect_terminal_caller(TerminalKind::utf8);
  line.answer_delay_ms = 1000;
  kit::learn_caller_terminal();
  EXPECT_FALSE(machine::caller_terminal.caller_utf8);
  EXPECT_TRUE(machine::caller_terminal.caller_homes_on_clear);
  for (int i = 0; i < 100 && !machine::caller_terminal.caller_utf8; ++i) machine::machine_yield(20);
  EXPECT_TRUE(machine::caller_terminal.caller_utf8);
  EXPECT_FALSE(machine::caller_terminal.caller_homes_on_clear);
  test::caller_received(line);
  kit::display_text("\xB3");
  EXPECT_EQ(test::caller_received(line), "\xE2\x94\x82");
}

// What comes on the line, and when (test-clock milliseconds after the probe
// went out).
struct Arrival {
  int at_ms;
  std::string bytes;
};

void feed_arrival(void* context) {
  auto* a = static_cast<std::pair<machine::TestLine*, std::string>*>(context);
  a->first->feed(a->second);
}

// The probe's answers however they come: whole, a byte at a time, with
// quiet reads between their pieces, far too long, late within the grace and
// past it. Each row says what the terminal was taken for and what the line
// editor got of the caller's keys, which come mixed in.
TEST(TerminalProbe, AnswersAreTakenWholeWhateverTheirTimingAndKeysAreNeverLost) {
  const std::string utf8 = "\x1b[5;2R\x1b[5;2R";  // one column for é, no home on a clear
  const std::string cp437 = "\x1b[5;3R\x1b[1;1R";
  auto bytewise = [](const std::string& text, int from, int step) {
    std::vector<Arrival> out;
    for (std::size_t i = 0; i < text.size(); ++i)
      out.push_back({from + static_cast<int>(i) * step, text.substr(i, 1)});
    return out;
  };
  auto then = [](std::vector<Arrival> a, const std::vector<Arrival>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string too_long = "\x1b[999999999;999999999R";
  struct Row {
    const char* name;
    std::vector<Arrival> arrivals;
    bool utf8;
    const char* typed;  // what the line editor read
  };
  const Row rows[] = {
      {"whole, UTF-8", {{5, utf8}, {400, "abc\r"}}, true, "ABC"},
      {"whole, CP437", {{5, cp437}, {400, "abc\r"}}, false, "ABC"},
      {"a byte each millisecond", then(bytewise(utf8, 5, 1), {{400, "abc\r"}}), true, "ABC"},
      {"ESC, then the rest 40 ms later (quiet reads between)",
       {{5, "\x1b"}, {45, "[5;2R\x1b"}, {60, "[5"}, {100, ";2R"}, {400, "abc\r"}},
       true,
       "ABC"},
      {"a byte every 20 ms", then(bytewise(utf8, 5, 20), {{600, "abc\r"}}), true, "ABC"},
      {"keys typed around the answers",
       {{5, "a\x1b[5;2"}, {30, "R\x1b"}, {50, "[5;2Rb"}, {400, "c\r"}},
       true,
       "ABC"},
      {"answers far too long: taken whole, nothing typed", {{5, too_long + too_long}, {400, "s\r"}}, false, "S"},
      {"past any answer's length: the caller's, dropped as one sequence",
       {{5, "\x1b[" + std::string(60, '1') + ";1R"}, {400, "s\r"}},
       false,
       "S"},
      {"an ESC that nothing follows is the caller's", {{5, "\x1b"}, {1500, "s\r"}}, false, "S"},
      {"an arrow during the probe", {{5, "\x1b[A"}, {400, "s\r"}}, false, "S"},
      {"late, within the grace", {{1200, utf8}, {1500, "abc\r"}}, true, "ABC"},
      {"past the grace, ESC [ 1 ; 2 R is Shift-F3", {{2600, "a\x1b[1;2Rb\r"}}, false, "AB"},
  };
  for (const Row& r : rows) {
    test::reset_all();
    machine::TestLine& line = test::connect_remote_caller();
    std::vector<std::pair<machine::TestLine*, std::string>> contexts;
    contexts.reserve(r.arrivals.size());
    for (const Arrival& a : r.arrivals) {
      contexts.emplace_back(&line, a.bytes);
      machine::clock_schedule(a.at_ms, feed_arrival, &contexts.back());
    }
    kit::learn_caller_terminal();
    kit::input_line();
    EXPECT_EQ(machine::caller_terminal.caller_utf8, r.utf8) << r.name;
    EXPECT_EQ(kit::line_input.command_line.str(), r.typed) << r.name;
  }
}

// Typed on a UTF-8 terminal, "café" is the CP437 word, echoed back in UTF-8.
TEST(TerminalProbe, TypedUtf8ReachesTheLineEditorAsCp437) {
  test::reset_all();
  test::FakeTerminal& line = test::connect_terminal_caller(TerminalKind::utf8);
  kit::learn_caller_terminal();
  test::caller_received(line);
  line.feed("caf\xC3\xA9 \xC3\x89t\xC3\xA9\r");
  kit::input_line();
  EXPECT_EQ(kit::line_input.command_line.str(), "CAF\x82 \x90T\x82");
  EXPECT_NE(test::caller_received(line).find("caf\xC3\xA9 \xC3\x89t\xC3\xA9"), std::string::npos);
}

}  // namespace
