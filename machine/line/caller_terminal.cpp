// What the caller's terminal is, settled once at the door's start.
#include "machine/line/caller_terminal.h"

#include <cstdlib>

#include "codepage/cp437.h"
#include "machine/core/clock.h"
#include "machine/line/serial.h"
#include "machine/line/serial_parts.h"

namespace machine {

namespace {

// The probe of this caller, its start values written once.
struct Probe {
  int wrapped_port = -1;
  bool started = false;
  bool finished = false;
  std::int64_t finished_ms = 0;  // when it first settled
  Charset setting = Charset::automatic;
  // The answers, in order; the second comes after its clear.
  int answers = 0;
  int first_column = 0;
  int second_row = 0;
  int second_column = 0;
};
Probe probe;

void wrap(int port) {
  if (probe.wrapped_port == port) return;
  if (serial_wrap_line(port, line_for_terminal)) probe.wrapped_port = port;
}

}  // namespace

Known caller_terminal;

void caller_terminal_host_says_utf8(bool utf8) {
  caller_terminal.caller_host_charset = utf8 ? Charset::utf8 : Charset::cp437;
}

void caller_probe_start(int port) {
  probe.answers = 0;
  probe.started = true;
  probe.finished = false;
  // A host that puts the caller on standard input and output names the
  // caller's terminal in TERM, if anywhere.
  const Line* line = com_line(port);
  if (caller_terminal.caller_terminal_type.empty() && line != nullptr && line->uses_stdio()) {
    const char* term = std::getenv("TERM");
    if (term != nullptr) caller_terminal.caller_terminal_type = term;
  }
  wrap(port);
}

bool caller_probe_answered() { return probe.answers >= 2; }

bool caller_probe_listening() {
  if (!probe.started || probe.answers >= 2) return false;
  return !probe.finished || clock_ms() - probe.finished_ms < kCallerProbeGraceMs;
}

void caller_terminal_answer(int row, int column) {
  ++probe.answers;
  if (probe.answers == 1) {
    probe.first_column = column;
  } else if (probe.answers == 2) {
    probe.second_row = row;
    probe.second_column = column;
  }
  // An answer slower than the wait still settles the screens from now on.
  if (probe.finished && probe.answers <= 2) caller_probe_finish(probe.setting);
}

bool terminal_type_is_vt(std::string_view type) {
  for (std::string_view kin : {"xterm", "vt", "linux", "screen", "tmux", "rxvt", "putty", "gnome", "konsole",
                               "alacritty", "kitty", "foot", "st-"}) {
    if (codepage::starts_with_letters(type, kin)) return true;
  }
  return false;
}

void caller_probe_finish(Charset setting) {
  if (!probe.finished) probe.finished_ms = clock_ms();
  probe.finished = true;
  probe.setting = setting;
  if (probe.answers >= 1) {
    // One column for a two-byte character: the terminal read it as UTF-8.
    caller_terminal.caller_utf8 = probe.first_column == 2;
  } else {
    caller_terminal.caller_utf8 = caller_terminal.caller_host_charset == Charset::utf8;
  }
  if (setting != Charset::automatic) caller_terminal.caller_utf8 = setting == Charset::utf8;
  if (probe.answers >= 2) {
    caller_terminal.caller_homes_on_clear = probe.second_row == 1 && probe.second_column == 1;
  } else {
    caller_terminal.caller_homes_on_clear =
        !terminal_type_is_vt(caller_terminal.caller_terminal_type) && !caller_terminal.caller_utf8;
  }
}

void caller_terminal_force(int port, Charset setting) {
  caller_terminal.caller_utf8 = setting == Charset::utf8;
  // Unasked, a UTF-8 terminal is taken for one of today's, which do not home.
  caller_terminal.caller_homes_on_clear = !caller_terminal.caller_utf8;
  if (caller_terminal.caller_utf8) wrap(port);
}

Line* caller_terminal_unwrapped(int port) { return serial_line_under(port, line_for_terminal); }

void caller_terminal_reset() {
  caller_terminal = {};
  probe = {};
}

}  // namespace machine
