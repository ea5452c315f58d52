// Learning the caller's terminal at the door's start: whether it reads UTF-8
// and whether a clear moves its cursor home (machine/line/caller_terminal.h keeps
// the answer).
#pragma once

namespace kit {

// The probe's setting, with its start value.
struct TerminalProbe {
  // Setting CHARSET: 0 AUTO (probe the terminal), 1 CP437, 2 UTF8, in the
  // order of machine::Charset.
  int charset_setting = 0;
};
extern TerminalProbe terminal_probe;

// Sends the probe to a caller and waits, briefly, for its answers; a forced
// setting sends nothing. A LOCAL run has no caller to ask.
void learn_caller_terminal();

void terminal_probe_reset();

}  // namespace kit
