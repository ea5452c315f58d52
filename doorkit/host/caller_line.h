// Who is on the door's standard input and output, decided once, after the
// host's files are read and before the port is opened. Sysop keys, the
// status rows and the local screen belong to a sysop's terminal only: a
// LOCAL run's, or that of a door whose caller is on a line of its own. When
// the host puts the caller on standard input and output (a pty, pipes, a
// tty), that is the caller's line and the sysop watches with --attach.
#pragma once

#include <string>

namespace kit {

// How a socket handed over by a drop file is spoken to (the TELNET setting):
// as raw telnet unless the host decodes telnet itself, always, or never.
enum TelnetHandover { telnet_auto = 0, telnet_on = 1, telnet_off = 2 };
// Who is on the caller's line and how it is reached, with the start values.
struct CallerLine {
  // The caller is served on standard input and output.
  bool caller_on_stdio = false;
  // choose_caller_line has run: the door knows where its caller is.
  bool caller_line_chosen = false;
  // HOST:PORT the host waits on for the door to connect to (--connect), or
  // empty: that connection is then the caller's line.
  std::string handover_address;
  int telnet_handover = telnet_auto;
  // The descriptors the caller is reached on, as the line had them.
  int caller_fds[2] = {-1, -1};
};
extern CallerLine caller_line;

// Binds the caller's line to the kit's port and hands the terminal to the
// sysop or keeps it from everyone. A line that cannot be had ends the door.
void choose_caller_line();

// Standard error reaches the caller: it is the caller's line, or, before
// the line is chosen in a run with a caller, standard input or output.
bool stderr_reaches_caller();

void caller_line_reset();

}  // namespace kit
