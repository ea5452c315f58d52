// Where the door may connect on a caller's behalf: a board's host resolved,
// and every address it resolves to checked. Addresses that are not globally
// reachable lead into the sysop's own network (or nowhere), which a caller
// must not reach through the door unless the sysop allows it.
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

// The row of the refused ranges an address falls in: the range as written
// ("127.0.0.0/8") and what it is ("a loopback address"); both empty for an
// address the door may connect to. An IPv6 address that carries an IPv4
// address (IPv4-mapped or -compatible, NAT64, 6to4, both of Teredo's) is
// judged by that address first.
struct Refusal {
  std::string_view range;
  std::string_view what;
};
Refusal address_refusal(const sockaddr* address);
// The address's refused range leads into one's own network (or nowhere):
// private, loopback, link-local, site-local, unspecified, multicast,
// reserved; not a documentation or other special-purpose range.
bool address_is_local(const sockaddr* address);

// The name lookup: `host`'s addresses with `port`, in the order the system
// gives them, or why there are none. It may take long; the door runs it in a
// child process (resolver.h). Tests put their own in its place, so that no
// test asks the system's resolver.
using NameLookup = std::string (*)(const std::string& host, int port, std::vector<RemoteAddress>& found);
void remote_use_lookup(NameLookup lookup);  // nullptr: the system's
std::string remote_lookup(const std::string& host, int port, std::vector<RemoteAddress>& found);

// True when `host` is a numeric address, which needs no lookup: `found`
// holds it.
bool remote_numeric(const std::string& host, int port, std::vector<RemoteAddress>& found);

// Why the board at `host` cannot be reached through `found` (it has no
// address; one of them is refused and `allow_local` is false), or an empty
// text. The addresses are put in the order to try them: the families taken
// in turn, the first the system's first.
std::string remote_check(const std::string& host, bool allow_local, std::vector<RemoteAddress>& found);

}  // namespace machine
