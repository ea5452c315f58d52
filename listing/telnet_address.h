// A board's telnet address as the bulletin writes it in a board's line:
// telnet://HOST or telnet://HOST:PORT, HOST a DNS name, an IPv4 address or an
// IPv6 address in brackets. Both programs read it: ringindex to count and
// warn, the door to connect.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace listing {

struct TelnetAddress {
  std::string host;  // without the brackets of an IPv6 address
  int port = 23;
  // Where it lies in the line it was read from: `text` from telnet:// to
  // the end of the port, as the bulletin writes it; `token_end` the offset
  // of the blank after it (the line's length when none follows).
  std::string text;
  std::size_t token_end = 0;
};

enum class AddressFound {
  none,       // the line names no telnet:// address
  found,      // `address` holds it
  malformed,  // a telnet:// that is not followed by a usable HOST[:PORT]
};

// The first telnet:// in `line` (in any case).
AddressFound telnet_address_in(std::string_view line, TelnetAddress& address);

// True when `address`, read from a listing line of `line_length`
// characters, is whole there: a blank follows it, or the line is shorter
// than the listing keeps (listing::line_capacity), so that nothing of it was
// cut off.
bool telnet_address_whole(const TelnetAddress& address, std::size_t line_length);

}  // namespace listing
