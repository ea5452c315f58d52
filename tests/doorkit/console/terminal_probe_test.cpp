// The caller's terminal learnt at the start: the probe against terminals
// that answer as UTF-8, as CP437 or not at all, and the setting that forces
// it; then what the caller sees and what typed UTF-8 becomes.
#include "doorkit/console/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/console/colour.h"
#include "doorkit/console/line_input.h"
#include "doorkit/console/output.h"
#include "machine/caller_terminal.h"
#include "machine/clock.h"
#include "machine/wait.h"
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
    kit::charset_setting = r.setting;
    if (r.host_says >= 0) machine::caller_terminal_host_says_utf8(r.host_says == 1);
    machine::caller_terminal_type = r.type;
    kit::learn_caller_terminal();
    EXPECT_EQ(test::caller_received(line), r.probed ? std::string(machine::kCallerProbeText) : "") << r.name;
    EXPECT_EQ(machine::caller_utf8, r.utf8) << r.name;
    EXPECT_EQ(machine::caller_homes_on_clear, r.homes) << r.name;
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
  EXPECT_FALSE(machine::caller_utf8);
  EXPECT_TRUE(machine::caller_homes_on_clear);
  for (int i = 0; i < 100 && !machine::caller_utf8; ++i) machine::machine_yield(20);
  EXPECT_TRUE(machine::caller_utf8);
  EXPECT_FALSE(machine::caller_homes_on_clear);
  test::caller_received(line);
  kit::display_text("\xB3");
  EXPECT_EQ(test::caller_received(line), "\xE2\x94\x82");
}

// Typed on a UTF-8 terminal, "café" is the CP437 word, echoed back in UTF-8.
TEST(TerminalProbe, TypedUtf8ReachesTheLineEditorAsCp437) {
  test::reset_all();
  test::FakeTerminal& line = test::connect_terminal_caller(TerminalKind::utf8);
  kit::learn_caller_terminal();
  test::caller_received(line);
  line.feed("caf\xC3\xA9 \xC3\x89t\xC3\xA9\r");
  kit::input_line();
  EXPECT_EQ(kit::command_line.str(), "CAF\x82 \x90T\x82");
  EXPECT_NE(test::caller_received(line).find("caf\xC3\xA9 \xC3\x89t\xC3\xA9"), std::string::npos);
}

}  // namespace
