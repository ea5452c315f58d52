// A board's telnet address as the bulletin writes it in a board's line:
// telnet://HOST or telnet://HOST:PORT, HOST a DNS name, an IPv4 address or an
// IPv6 address in brackets. Both programs read it: ringindex to count and
// warn, the door to connect.
#pragma once

#include <string>
#include <string_view>

namespace listing {

struct TelnetAddress {
  std::string host;  // without the brackets of an IPv6 address
  int port = 23;
};

enum class AddressFound {
  none,       // the line names no telnet:// address
  found,      // `address` holds it
  malformed,  // a telnet:// that is not followed by a usable HOST[:PORT]
};

// The first telnet:// in `line` (in any case).
AddressFound telnet_address_in(std::string_view line, TelnetAddress& address);

}  // namespace listing
