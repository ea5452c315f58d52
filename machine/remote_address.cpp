// The address check for outgoing connections.
#include "machine/remote_address.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace machine {

namespace {

std::string_view ipv4_range(const std::uint8_t a[4]) {
  if (a[0] == 0) return "an unspecified address";
  if (a[0] == 127) return "a loopback address";
  if (a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168)) return "a private address";
  if (a[0] == 100 && (a[1] & 0xC0) == 64) return "a private address";  // carrier-grade NAT
  if (a[0] == 169 && a[1] == 254) return "a link-local address";
  if (a[0] >= 224 && a[0] <= 239) return "a multicast address";
  if (a[0] >= 240) return "a reserved address";  // and the broadcast address
  return {};
}

std::string_view ipv6_range(const std::uint8_t a[16]) {
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(a, kMapped, 12) == 0) return ipv4_range(a + 12);
  bool zero_to_15 = true;
  for (int i = 0; i < 15; ++i) zero_to_15 = zero_to_15 && a[i] == 0;
  if (zero_to_15 && a[15] == 0) return "an unspecified address";
  if (zero_to_15 && a[15] == 1) return "a loopback address";
  if (a[0] == 0xFF) return "a multicast address";
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return "a link-local address";
  if ((a[0] & 0xFE) == 0xFC) return "a private address";  // unique local
  return {};
}

}  // namespace

std::string_view address_refused_range(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    std::uint8_t a[4];
    std::memcpy(a, &in.sin_addr, 4);
    return ipv4_range(a);
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    std::uint8_t a[16];
    std::memcpy(a, &in6.sin6_addr, 16);
    return ipv6_range(a);
  }
  return "not an internet address";
}

std::string remote_resolve(const std::string& host, int port, bool allow_local, std::vector<RemoteAddress>& out) {
  out.clear();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return host + " cannot be found (" + ::gai_strerror(rc) + ")";
  std::string refused;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    std::string_view range = address_refused_range(a->ai_addr);
    // A name with one refused address among public ones is refused whole:
    // which one a connection would reach is the name's owner's choice.
    if (!range.empty() && !allow_local) {
      refused = std::string(range);
      break;
    }
    RemoteAddress r;
    std::memcpy(&r.address, a->ai_addr, a->ai_addrlen);
    r.length = a->ai_addrlen;
    out.push_back(r);
  }
  ::freeaddrinfo(found);
  if (!refused.empty()) {
    out.clear();
    return host + " is " + refused + ", which this door does not connect to";
  }
  if (out.empty()) return host + " has no address to connect to";
  return {};
}

}  // namespace machine
