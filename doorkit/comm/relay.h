// The relay between a caller and a board: the caller's line (taken from its
// UART while the relay runs, so every byte passes: Ctrl-S, Ctrl-K, 227) and
// the outgoing line (machine/net/line_remote.h). It is a pump over the one
// wait: its descriptors are watched there, and each wake moves what has
// arrived both ways. It keeps none of the door's duties: the kit's one duty
// loop (keep_duties) checks the time, the carrier and the sysop's keys
// between its turns (board_connection.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/net/remote_address.h"
#include "machine/net/telnet_client.h"

namespace kit {

enum class RelayState {
  idle,        // no relay
  connecting,  // the connection is being made
  open,        // bytes pass
  ended,       // relay_end_reason says why
};

// refused: the board's host cannot be found or is not one to connect to;
// relay_end_why says so in a line of its own.
enum class RelayEnd { none, board_closed, escape, failed, timed_out, refused };

// The caller's escape: this byte twice in a row, or the sysop's escape
// byte twice. Once, it passes on with the next byte.
inline constexpr std::uint8_t kRelayEscapeByte = 0x1D;  // Ctrl-]

// How the relays from now on run.
struct RelayOptions {
  // The second escape byte (Ctrl-] works always).
  std::uint8_t escape = 0x19;  // Ctrl-Y
  // The board's bytes are CP437, translated for a UTF-8 caller as the
  // door's own are; otherwise they pass untouched.
  bool translate_cp437 = false;
  // The board's output waits this long (on the door's clock) after the
  // start, or until the caller sends something, so the notice before it
  // can be read.
  int hold_ms = 0;
};
void relay_configure(const RelayOptions& options);

// Starts connecting to `host` at `port` for the caller on COM port
// `caller_port` (-1: no caller line, a LOCAL run), giving up after
// `timeout_ms` on the monotonic clock. A name is looked up in a child
// (machine/net/resolver.h); every address is checked (remote_check, `allow_local`).
// The caller's escape is read from the start, while looking up and
// connecting as while open. `telnet` holds what the board may be told of
// the caller's terminal.
void relay_start(const std::string& host, int port, bool allow_local, int caller_port, int timeout_ms,
                 machine::TelnetClientState telnet);
// While connecting: the longest the door's wait may sleep for the relay's
// sake (its deadline, the next address's start); -1 otherwise.
int relay_wait_ms();

// Moves what has arrived both ways and returns the state. The wait calls it
// for the relay's descriptors; the door's loop calls it after each wait.
RelayState relay_pump();
RelayState relay_state();

// A byte from the sysop's keyboard, for the board; as the caller's, so the
// escape works there too (in a LOCAL run the sysop is the caller).
void relay_send(std::uint8_t byte);
// What the board sent since the last call, into `bytes`: the sysop's
// screen mirrors it.
void relay_take_mirror(std::string& bytes);
// Bytes the caller has sent since the relay started (a keyboard time-out
// counts from the last of them).
std::int64_t relay_caller_bytes();

// While paused (a sysop's chat) the caller's line goes back to its UART and
// the board's bytes wait in the socket.
void relay_pause(bool paused);

// Ends the relay (closing the connection if it is open) and gives the
// caller's line back to its UART.
void relay_stop();
RelayEnd relay_end_reason();
// Bytes the caller sent that were dropped, the board not reading them.
std::int64_t relay_dropped();
// The most bytes the relay held at once (both ways, the sysop's screen's
// share, and what the outgoing line holds) since relay_start.
std::size_t relay_most_held();
// The reason in words, for a failure or a time-out.
const std::string& relay_end_why();

void relay_reset();

}  // namespace kit
