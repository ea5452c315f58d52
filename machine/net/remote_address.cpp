// The address check for outgoing connections.
#include "machine/net/remote_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace machine {

namespace {

// The refused ranges, first match wins: the special-purpose addresses that
// are not globally reachable, with multicast and site-local beside them. A
// row with no text lets its range through to be judged by the IPv4
// address it carries alone.
struct Range {
  std::string_view prefix;
  std::string_view what;
  bool local = false;  // it leads into one's own network (or nowhere)
};
constexpr std::array kRanges{
    Range{"0.0.0.0/8", "an unspecified address", true},
    Range{"10.0.0.0/8", "a private address", true},
    Range{"100.64.0.0/10", "a private address", true},  // carrier-grade NAT
    Range{"127.0.0.0/8", "a loopback address", true},
    Range{"169.254.0.0/16", "a link-local address", true},
    Range{"172.16.0.0/12", "a private address", true},
    Range{"192.0.0.0/24", "a protocol assignment address"},
    Range{"192.0.2.0/24", "a documentation address"},
    Range{"192.168.0.0/16", "a private address", true},
    Range{"198.18.0.0/15", "a benchmarking address"},
    Range{"198.51.100.0/24", "a documentation address"},
    Range{"203.0.113.0/24", "a documentation address"},
    Range{"224.0.0.0/4", "a multicast address", true},
    Range{"240.0.0.0/4", "a reserved address", true},  // and the broadcast address
    Range{"::/128", "an unspecified address", true},
    Range{"::1/128", "a loopback address", true},
    Range{"::ffff:0:0/96", "an IPv4-mapped address"},
    Range{"64:ff9b:1::/48", "a local translation address"},
    Range{"100::/64", "a discard address"},
    Range{"2001::/32", ""},  // Teredo
    Range{"2001::/23", "a protocol assignment address"},
    Range{"2001:db8::/32", "a documentation address"},
    Range{"3fff::/20", "a documentation address"},
    Range{"5f00::/16", "a segment routing address"},
    Range{"fc00::/7", "a private address", true},  // unique local
    Range{"fe80::/10", "a link-local address", true},
    Range{"fec0::/10", "a site-local address", true},
    Range{"ff00::/8", "a multicast address", true},
};

// The IPv6 forms that carry an IPv4 address: where it sits, and what it is
// XORed with (Teredo's client is obfuscated).
struct Carrier {
  std::string_view prefix;
  int offset;
  std::uint8_t mask;
};
constexpr std::array kCarriers{
    Carrier{"::ffff:0:0/96", 12, 0},   // IPv4-mapped
    Carrier{"::/96", 12, 0},           // IPv4-compatible
    Carrier{"64:ff9b::/96", 12, 0},    // NAT64
    Carrier{"64:ff9b:1::/48", 12, 0},  // NAT64, local use
    Carrier{"2002::/16", 2, 0},        // 6to4
    Carrier{"2001::/32", 4, 0},        // Teredo's server
    Carrier{"2001::/32", 12, 0xFF},    // Teredo's client
};

struct Bytes {
  int family = 0;
  std::array<std::uint8_t, 16> a{};
};

// "ADDRESS/LENGTH" as bytes and a length in bits.
Bytes parse_prefix(std::string_view prefix, int& bits) {
  const std::size_t slash = prefix.find('/');
  const std::string address(prefix.substr(0, slash));
  Bytes b;
  b.family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  ::inet_pton(b.family, address.c_str(), b.a.data());
  bits = 0;
  for (char c : prefix.substr(slash + 1)) bits = bits * 10 + (c - '0');
  return b;
}

bool in_prefix(const Bytes& address, std::string_view prefix) {
  int bits = 0;
  const Bytes p = parse_prefix(prefix, bits);
  if (p.family != address.family) return false;
  for (int i = 0; i < bits; ++i) {
    const int byte = i / 8;
    const int bit = 7 - i % 8;
    if (((address.a[byte] ^ p.a[byte]) >> bit) & 1) return false;
  }
  return true;
}

const Range* refusing_row(const Bytes& address) {
  for (const Range& r : kRanges)
    if (in_prefix(address, r.prefix)) return &r;
  return nullptr;
}

// The row that judges an address, null for one the door may connect to.
const Range* judging_row(const Bytes& address) {
  if (address.family == AF_INET6) {
    // :: and ::1 are themselves, not IPv4-compatible forms of 0.0.0.0/8.
    const Range* own = refusing_row(address);
    const bool compatible_exception = own != nullptr && (own->prefix == "::/128" || own->prefix == "::1/128");
    for (const Carrier& c : kCarriers) {
      if (compatible_exception || !in_prefix(address, c.prefix)) continue;
      Bytes inside;
      inside.family = AF_INET;
      for (int i = 0; i < 4; ++i) inside.a[i] = address.a[c.offset + i] ^ c.mask;
      if (const Range* r = refusing_row(inside); r != nullptr && !r->what.empty()) return r;
    }
    return own != nullptr && !own->what.empty() ? own : nullptr;
  }
  const Range* r = refusing_row(address);
  return r != nullptr && !r->what.empty() ? r : nullptr;
}

Bytes bytes_of(const sockaddr* address) {
  Bytes b;
  b.family = address->sa_family;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    std::memcpy(b.a.data(), &in.sin_addr, 4);
  } else if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    std::memcpy(b.a.data(), &in6.sin6_addr, 16);
  }
  return b;
}

}  // namespace

Refusal address_refusal(const sockaddr* address) {
  if (address->sa_family != AF_INET && address->sa_family != AF_INET6) return {"", "not an internet address"};
  const Range* r = judging_row(bytes_of(address));
  return r != nullptr ? Refusal{r->prefix, r->what} : Refusal{};
}

bool address_is_local(const sockaddr* address) {
  if (address->sa_family != AF_INET && address->sa_family != AF_INET6) return false;
  const Range* r = judging_row(bytes_of(address));
  return r != nullptr && r->local;
}

bool remote_numeric(const std::string& host, int port, std::vector<RemoteAddress>& found) {
  found.clear();
  RemoteAddress r;
  auto* in = reinterpret_cast<sockaddr_in*>(&r.address);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&r.address);
  if (::inet_pton(AF_INET, host.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(port));
    r.length = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
    r.length = sizeof(sockaddr_in6);
  } else {
    return false;
  }
  found.push_back(r);
  return true;
}

std::string remote_check(const std::string& host, bool allow_local, std::vector<RemoteAddress>& found) {
  if (found.empty()) return host + " has no address to connect to";
  for (const RemoteAddress& a : found) {
    const Refusal refusal = address_refusal(reinterpret_cast<const sockaddr*>(&a.address));
    // A name with one refused address among public ones is refused whole:
    // which one a connection would reach is the name's owner's choice.
    if (!refusal.what.empty() && !allow_local) {
      found.clear();
      return host + " is " + std::string(refusal.what) + ", which this door does not connect to";
    }
  }
  // The families in turn, so that a broken one costs one attempt's delay.
  std::vector<RemoteAddress> first;
  std::vector<RemoteAddress> other;
  for (const RemoteAddress& a : found)
    (a.address.ss_family == found.front().address.ss_family ? first : other).push_back(a);
  found.clear();
  for (std::size_t i = 0; i < first.size() || i < other.size(); ++i) {
    if (i < first.size()) found.push_back(first[i]);
    if (i < other.size()) found.push_back(other[i]);
  }
  return {};
}

}  // namespace machine
