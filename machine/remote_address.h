// Where the door may connect on a caller's behalf: a board's host resolved,
// and every address it resolves to checked. Loopback, private, link-local,
// multicast and unspecified addresses lead into the sysop's own network (or
// nowhere), which a caller must not reach through the door unless the
// sysop allows it.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct RemoteAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// The range an address falls in that the door refuses, or an empty text for
// a public one ("a private address", "a loopback address" ...). IPv4-mapped
// IPv6 addresses are judged as their IPv4 address.
std::string_view address_refused_range(const sockaddr* address);

// Resolves `host` (a name or a numeric address) and `port`. Returns why the
// board cannot be reached (it does not resolve; it resolves to a refused
// address and `allow_local` is false), or an empty text with `out` holding
// every address to try, in the resolver's order.
std::string remote_resolve(const std::string& host, int port, bool allow_local, std::vector<RemoteAddress>& out);

}  // namespace machine
