// The door as a telnet client, to a board it connects a caller to: the
// filter that takes the board's commands out of what it sends and answers
// them, and the form of what goes to it. No I/O here: bytes in, bytes and
// replies out.
//
// We agree to binary both ways, to the board's echo and suppress-go-ahead,
// to our own suppress-go-ahead, and tell the caller's terminal type and
// window size when the caller's side told them; everything else is refused
// once.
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
  std::array<bool, 256> refused_ours{};
  std::array<bool, 256> refused_theirs{};
  // What we tell the board (from the caller's side); empty and 0 when not told.
  std::string terminal_type;
  int columns = 0;
  int rows = 0;
};

// Filters `count` bytes from the board into `out` (which may be `in`) and
// appends our answers to `replies`. Returns the number of data bytes.
int telnet_client_input(TelnetClientState& state, const std::uint8_t* in, int count, std::uint8_t* out,
                        std::string& replies);

// The wire form of the caller's bytes for the board: 255 doubled, and a CR
// followed by NUL while the board has not agreed to binary.
std::string telnet_client_output(const TelnetClientState& state, const std::uint8_t* bytes, int count);

// The window-size subnegotiation for `columns` by `rows`, 255 doubled.
std::string telnet_naws(int columns, int rows);

}  // namespace machine
