// The caller's terminal: what is known of it, whoever told it (the probe,
// the telnet client, the host), in one place; and how the caller's line is
// spoken to because of it.
//
// The door keeps CP437 from end to end. A caller whose terminal reads UTF-8
// has the line wrapped (line_terminal.cpp): each byte past ASCII goes out as
// its glyph in UTF-8, and what the caller types in UTF-8 comes in as the
// CP437 byte. A terminal that does not move the cursor home on a clear gets
// ESC [ H after each ESC [ 2 J. A CP437 terminal that homes gets the bytes it
// always got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

class Line;

enum class Charset : std::uint8_t { automatic, cp437, utf8 };

// What is known of the caller's terminal, with its start values.
struct Known {
  // What the terminal is known to be; start values are today's CP437 ANSI
  // terminal that homes on a clear.
  bool caller_utf8 = false;
  bool caller_homes_on_clear = true;
  // What the host says (its drop file or environment): automatic when it says
  // nothing. A probe answer overrules it.
  Charset caller_host_charset = Charset::automatic;
  // The telnet client's TERMINAL-TYPE (empty when not told) and window size
  // (0 when not told).
  std::string caller_terminal_type;
  int caller_columns = 0;
  int caller_rows = 0;
};
extern Known caller_terminal;

// The host says the caller's terminal reads UTF-8 (true) or CP437 (false).
void caller_terminal_host_says_utf8(bool utf8);

// The probe: a carriage return, e with acute in UTF-8, a cursor-position
// request, a clear and a second request. A UTF-8 terminal answers column 2,
// a CP437 one column 3 (two glyphs); after the clear a terminal that homes
// answers row 1, column 1. The clear leaves the screen as the door's next
// clear would.
inline constexpr std::string_view kCallerProbeText = "\r\xC3\xA9\x1b[6n\x1b[2J\x1b[6n";
// How long a terminal that does not answer holds up the door's start.
inline constexpr int kCallerProbeWaitMs = 300;
// How long after the probe settles (the first screen) a late answer may
// still come; past it an ESC [ n ; m R is the caller's key (xterm's
// Shift-F3).
inline constexpr int kCallerProbeGraceMs = 2000;
// How long the rest of an answer may take to follow its ESC, over any number
// of reads; then what came is the caller's.
inline constexpr int kCallerAnswerWaitMs = 500;
// The longest answer taken: ESC [, two numbers of up to 16 digits, ; and R.
inline constexpr std::size_t kCallerAnswerLimit = 40;

// Wraps the line of `port` so that cursor-position answers are taken out of
// what the caller types and counted; before the probe is sent.
void caller_probe_start(int port);
// Both answers have come.
bool caller_probe_answered();
// A probe was sent, not both answers have come and the grace after it
// settled has not passed: the caller's line keeps an ESC [ n ; m R out of the
// input.
bool caller_probe_listening();
// Settles the terminal from the answers that came (none: today's CP437
// terminal), the host's word and the terminal type, or from `setting` when
// it is not automatic.
void caller_probe_finish(Charset setting);
// The door forces the character set without a probe: `port` is wrapped when
// that is UTF-8.
void caller_terminal_force(int port, Charset setting);

// A cursor-position answer seen on the caller's line (by the wrapper).
void caller_terminal_answer(int row, int column);
// The terminal type names a VT-style terminal, which does not home on a
// clear (xterm and its kin, the Linux console, screen, tmux, vt100...).
bool terminal_type_is_vt(std::string_view type);

// The line beneath the wrapper of `port` when the caller's terminal has it
// wrapped (a relay passes a board's bytes past the character set), else
// null.
Line* caller_terminal_unwrapped(int port);

void caller_terminal_reset();

}  // namespace machine
