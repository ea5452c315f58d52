// The door as a telnet client, to a board it connects a caller to: the
// filter that takes the board's commands out of what it sends and answers
// them, and the form of what goes to it. No I/O here: bytes in, bytes and
// replies out.
//
// We agree to binary both ways, to the board's echo and suppress-go-ahead,
// to our own suppress-go-ahead, and tell the caller's terminal type and
// window size when the caller's side told them; everything else is refused.
// Requests are answered as RFC 1143's Q method has it (a request that
// changes nothing is not answered), and what is owed is kept as flags, not
// bytes: a board that toggles an option without reading our answers costs
// nothing, and it hears each option's last state once it reads again.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "machine/core/telnet.h"

namespace machine {

struct TelnetClientState {
  TelnetParse parse;  // of the subnegotiation, the option and its first byte are all we read
  // What is on: ours (we WILL), theirs (they WILL); answered once each way.
  std::array<bool, 256> ours{};
  std::array<bool, 256> theirs{};
  // Options whose state the board is owed an answer about, each way.
  std::array<bool, 256> tell_ours{};
  std::array<bool, 256> tell_theirs{};
  bool tell_terminal_type = false;  // a TERMINAL-TYPE SEND is owed its IS
  bool owes = false;                // any of the above
  // What we tell the board (from the caller's side); empty and 0 when not told.
  std::string terminal_type;
  int columns = 0;
  int rows = 0;
};

// Filters `count` bytes from the board into `out` (which may be `in`) and
// notes the answers owed. Returns the number of data bytes.
int telnet_client_input(TelnetClientState& state, const std::uint8_t* in, int count, std::uint8_t* out);

// Appends the answers owed to `replies` (an option's state, the window size
// after agreeing to tell it, the terminal type); none is owed after.
void telnet_client_answers(TelnetClientState& state, std::string& replies);

// The wire form of the caller's bytes for the board: 255 doubled, and a CR
// followed by NUL while the board has not agreed to binary.
std::string telnet_client_output(const TelnetClientState& state, const std::uint8_t* bytes, int count);

// The window-size subnegotiation for `columns` by `rows`, 255 doubled.
std::string telnet_naws(int columns, int rows);

}  // namespace machine
