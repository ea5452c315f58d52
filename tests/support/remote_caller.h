// A caller on COM1 for in-process tests of the door's screens: the kit set up
// as door_start leaves it for a remote caller with ANSI graphics, without any
// host files.
#pragma once

#include <cstdint>
#include <string>

#include "machine/line/serial.h"

namespace test {

// Binds a fresh test line to COM1 and opens the port. The caller has 60
// minutes, no page pauses and a one-minute keyboard time-out, so a test
// whose keys run out ends with a log-off instead of waiting for ever.
machine::TestLine& connect_remote_caller();

// A terminal on the test line that answers the door's cursor-position
// requests: as a UTF-8 terminal (a column for each character, a clear leaves
// the cursor where it was), as a CP437 ANSI-BBS one (a column for each byte,
// a clear moves it home), or not at all.
enum class TerminalKind { utf8, cp437, silent };
class FakeTerminal : public machine::TestLine {
 public:
  explicit FakeTerminal(TerminalKind kind) : kind_(kind) {}
  int write(const std::uint8_t* bytes, int count) override;
  // Answers come this long after the request (on the test clock): a caller
  // far away.
  int answer_delay_ms = 0;

 private:
  static void deliver(void* terminal);
  std::string late_answers_;
  void see(std::uint8_t b);
  TerminalKind kind_;
  int row_ = 5;  // where the host left it
  int column_ = 1;
  std::string sequence_;  // an escape sequence being read
};
// connect_remote_caller with that terminal at the far end.
FakeTerminal& connect_terminal_caller(TerminalKind kind);

// The bytes sent to the caller so far, taken out of the line.
std::string caller_received(machine::TestLine& line);

}  // namespace test
