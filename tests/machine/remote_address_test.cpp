// The address check of outgoing connections: the refused ranges, and a
// name that resolves into one counting as one.
#include "machine/remote_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

sockaddr_storage parse(const std::string& text) {
  sockaddr_storage s{};
  if (text.find(':') != std::string::npos) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
    in6->sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr), 1) << text;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&s);
    in->sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &in->sin_addr), 1) << text;
  }
  return s;
}

TEST(RemoteAddress, RefusedRanges) {
  struct Case {
    const char* address;
    const char* range;  // empty: public
  };
  const Case cases[] = {
      {"203.0.113.7", ""},
      {"8.8.8.8", ""},
      {"172.32.0.1", ""},
      {"100.128.0.1", ""},
      {"127.0.0.1", "a loopback address"},
      {"127.255.1.2", "a loopback address"},
      {"10.1.2.3", "a private address"},
      {"172.16.0.1", "a private address"},
      {"172.31.255.255", "a private address"},
      {"192.168.1.1", "a private address"},
      {"100.64.0.1", "a private address"},
      {"169.254.10.20", "a link-local address"},
      {"224.0.0.1", "a multicast address"},
      {"239.255.255.250", "a multicast address"},
      {"0.0.0.0", "an unspecified address"},
      {"255.255.255.255", "a reserved address"},
      {"2001:db8::1", ""},
      {"::1", "a loopback address"},
      {"::", "an unspecified address"},
      {"fe80::1", "a link-local address"},
      {"fd12:3456::1", "a private address"},
      {"ff02::1", "a multicast address"},
      {"::ffff:192.168.0.1", "a private address"},  // IPv4-mapped
      {"::ffff:203.0.113.7", ""},
  };
  for (const Case& c : cases) {
    sockaddr_storage s = parse(c.address);
    EXPECT_EQ(machine::address_refused_range(reinterpret_cast<sockaddr*>(&s)), c.range) << c.address;
  }
}

TEST(RemoteAddress, ResolvingChecksWhatTheNameLeadsTo) {
  std::vector<machine::RemoteAddress> out;
  // With false as the third argument a refused range yields a reason and no addresses; the same
  // address passes below with true.
  std::string why = machine::remote_resolve("127.0.0.1", 2323, false, out);
  EXPECT_NE(why.find("127.0.0.1 is a loopback address"), std::string::npos) << why;
  EXPECT_TRUE(out.empty());
  // "localhost" is a name; what it resolves to is what counts.
  why = machine::remote_resolve("localhost", 23, false, out);
  EXPECT_NE(why.find("a loopback address"), std::string::npos) << why;
  EXPECT_TRUE(out.empty());
  why = machine::remote_resolve("10.0.0.5", 23, false, out);
  EXPECT_NE(why.find("a private address"), std::string::npos) << why;

  EXPECT_EQ(machine::remote_resolve("127.0.0.1", 2323, true, out), "");
  // Asserted rather than expected, since the next lines read out[0].
  ASSERT_EQ(out.size(), 1u);
  const auto* in = reinterpret_cast<const sockaddr_in*>(&out[0].address);
  // The port is stored in network byte order.
  EXPECT_EQ(ntohs(in->sin_port), 2323);

  // Names under .invalid are reserved never to resolve, and true rules out a range refusal. The
  // vector still holds the address from the call before, so finding it empty shows that a failed
  // call clears it.
  why = machine::remote_resolve("no-such-board.invalid", 23, true, out);
  EXPECT_NE(why.find("cannot be found"), std::string::npos) << why;
  EXPECT_TRUE(out.empty());
}

}  // namespace
