// The address check of outgoing connections: the refused ranges, a name
// that resolves into one counting as one, and the lookup's child; every
// name through the tests' own lookup.
#include "machine/net/remote_address.h"
#include "machine/net/resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <map>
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

// The names the tests' lookup knows, each with its addresses; any other
// name is not found. No name reaches the system's resolver.
std::map<std::string, std::vector<std::string>>& known_names() {
  // The map outlives each test, so the fixture empties it in SetUp. A test enters its names before
  // it starts a lookup for them.
  static std::map<std::string, std::vector<std::string>> names;
  return names;
}

// An empty return means the lookup worked, and otherwise the text is the reason handed on to the
// caller. A name entered with no addresses also returns empty and adds nothing to found, which
// differs from a name that is not entered at all.
std::string test_lookup(const std::string& host, int port, std::vector<machine::RemoteAddress>& found) {
  auto it = known_names().find(host);
  if (it == known_names().end()) return host + " cannot be found (Name or service not known)";
  for (const std::string& text : it->second) {
    machine::RemoteAddress r;
    r.address = parse(text);
    // The port sits in a family's own structure, in network byte order. The length is that of the
    // same structure, not of the larger sockaddr_storage that holds it.
    if (r.address.ss_family == AF_INET6) {
      reinterpret_cast<sockaddr_in6*>(&r.address)->sin6_port = htons(static_cast<std::uint16_t>(port));
      r.length = sizeof(sockaddr_in6);
    } else {
      reinterpret_cast<sockaddr_in*>(&r.address)->sin_port = htons(static_cast<std::uint16_t>(port));
      r.length = sizeof(sockaddr_in);
    }
    found.push_back(r);
  }
  return {};
}

// The lookup's child answers through its pipe.
machine::ResolverState wait_for_answer() {
  // At most 500 turns of up to 20 ms each, so about ten seconds of polling. A lookup still silent
  // by then comes back as looking, which callers treat as a failure instead of hanging. The step
  // runs after a timeout too, since the result of poll is not looked at.
  for (int i = 0; i < 500 && machine::resolver_state() == machine::ResolverState::looking; ++i) {
    pollfd p{machine::resolver_fd(), POLLIN, 0};
    ::poll(&p, 1, 20);
    machine::resolver_step();
  }
  return machine::resolver_state();
}

// As the door takes a board's host: a numeric address at once, a name
// through the lookup's child; then every address checked.
std::string resolve(const std::string& host, int port, bool allow_local, std::vector<machine::RemoteAddress>& out) {
  if (!machine::remote_numeric(host, port, out)) {
    // The returned state is not needed here, because wait_for_answer asks for the state itself.
    machine::resolver_start(host, port);
    if (wait_for_answer() != machine::ResolverState::found) {
      // Callers use one vector for several names, so a failed lookup must not leave the addresses
      // of the name before it.
      out.clear();
      return machine::resolver_why();
    }
    out = machine::resolver_addresses();
  }
  // Numeric addresses and looked-up ones meet here, so both pass the same check. An empty string
  // means that out may be connected to, and a refusal comes with out emptied.
  return machine::remote_check(host, allow_local, out);
}

class RemoteAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    known_names().clear();
    machine::remote_use_lookup(test_lookup);
  }
  // Stopping comes first, so that a test which ends early, on a failed ASSERT for instance, leaves
  // no child running into the next one.
  void TearDown() override {
    machine::resolver_stop();
    machine::remote_use_lookup(nullptr);
  }
};

// Each address under a name of its own, with the range that refuses it
// (empty: the door may connect). The carried IPv4 address of the IPv6 forms
// is judged before the IPv6 range.
TEST_F(RemoteAddress, EachAddressWithTheRangeThatRefusesIt) {
  struct Case {
    const char* address;
    const char* range;
    const char* what;
  };
  const Case cases[] = {
      {"8.8.8.8", "", ""},
      {"172.32.0.1", "", ""},
      {"100.128.0.1", "", ""},
      {"198.20.0.1", "", ""},
      {"192.0.1.1", "", ""},
      {"2606:4700::1111", "", ""},
      {"64:ff9b::808:808", "", ""},           // NAT64 of 8.8.8.8
      {"2002:808:808::1", "", ""},            // 6to4 of 8.8.8.8
      {"2001:0:808:808::f7f7:f7f7", "", ""},  // Teredo: server and client 8.8.8.8
      {"0.0.0.0", "0.0.0.0/8", "an unspecified address"},
      {"10.1.2.3", "10.0.0.0/8", "a private address"},
      {"100.64.0.1", "100.64.0.0/10", "a private address"},
      {"127.0.0.1", "127.0.0.0/8", "a loopback address"},
      {"127.255.1.2", "127.0.0.0/8", "a loopback address"},
      {"169.254.10.20", "169.254.0.0/16", "a link-local address"},
      {"172.16.0.1", "172.16.0.0/12", "a private address"},
      {"172.31.255.255", "172.16.0.0/12", "a private address"},
      {"192.0.0.8", "192.0.0.0/24", "a protocol assignment address"},
      {"192.0.2.1", "192.0.2.0/24", "a documentation address"},
      {"192.168.1.1", "192.168.0.0/16", "a private address"},
      {"198.18.0.1", "198.18.0.0/15", "a benchmarking address"},
      {"198.19.255.255", "198.18.0.0/15", "a benchmarking address"},
      {"198.51.100.1", "198.51.100.0/24", "a documentation address"},
      {"203.0.113.7", "203.0.113.0/24", "a documentation address"},
      {"224.0.0.1", "224.0.0.0/4", "a multicast address"},
      {"239.255.255.250", "224.0.0.0/4", "a multicast address"},
      {"240.1.2.3", "240.0.0.0/4", "a reserved address"},
      {"255.255.255.255", "240.0.0.0/4", "a reserved address"},
      {"::", "::/128", "an unspecified address"},
      {"::1", "::1/128", "a loopback address"},
      {"::ffff:8.8.8.8", "::ffff:0:0/96", "an IPv4-mapped address"},
      {"::ffff:192.168.0.1", "192.168.0.0/16", "a private address"},
      {"::127.0.0.1", "127.0.0.0/8", "a loopback address"},  // IPv4-compatible
      {"::10.0.0.1", "10.0.0.0/8", "a private address"},
      {"64:ff9b::a00:1", "10.0.0.0/8", "a private address"},
      {"64:ff9b:1::7f00:1", "127.0.0.0/8", "a loopback address"},
      {"64:ff9b:1::808:808", "64:ff9b:1::/48", "a local translation address"},
      {"2002:7f00:1::1", "127.0.0.0/8", "a loopback address"},
      {"2002:c0a8:101::1", "192.168.0.0/16", "a private address"},
      {"2001:0:a00:1::f7f7:f7f7", "10.0.0.0/8", "a private address"},      // Teredo's server
      {"2001:0:808:808::f5ff:fffe", "10.0.0.0/8", "a private address"},    // Teredo's client, 10.0.0.1
      {"2001:0:808:808::80ff:fffe", "127.0.0.0/8", "a loopback address"},  // Teredo's client, 127.0.0.1
      {"100::1", "100::/64", "a discard address"},
      {"2001:2::1", "2001::/23", "a protocol assignment address"},
      {"2001:db8::1", "2001:db8::/32", "a documentation address"},
      {"3fff::1", "3fff::/20", "a documentation address"},
      {"5f00::1", "5f00::/16", "a segment routing address"},
      {"fd12:3456::1", "fc00::/7", "a private address"},
      {"fe80::1", "fe80::/10", "a link-local address"},
      {"fec0::1", "fec0::/10", "a site-local address"},
      {"ff02::1", "ff00::/8", "a multicast address"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // A fresh name for each case, board1.example onwards, ties the expected message to its own
    // row.
    const std::string name = "board" + std::to_string(++n) + ".example";
    known_names()[name] = {c.address};
    std::vector<machine::RemoteAddress> out;
    const std::string why = resolve(name, 23, false, out);
    // Refused must mean an empty list and accepted a filled one. A mismatch here ends the whole
    // test, so later rows are not tried.
    ASSERT_EQ(out.empty(), *c.range != '\0') << why;
    if (*c.range == '\0') {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_EQ(why, name + " is " + c.what + ", which this door does not connect to");
    // The message names only the kind of address, so the range is asked for directly.
    sockaddr_storage s = parse(c.address);
    EXPECT_EQ(machine::address_refusal(reinterpret_cast<sockaddr*>(&s)).range, c.range);
  }
}

// One vector serves all the calls, so each result must replace what the call before it left there.
TEST_F(RemoteAddress, ANameIsJudgedByEveryAddressItLeadsTo) {
  known_names()["mixed.example"] = {"8.8.8.8", "10.0.0.5"};
  known_names()["both.example"] = {"2606:4700::1", "2606:4700::2", "1.1.1.1", "1.0.0.1"};
  known_names()["empty.example"] = {};
  std::vector<machine::RemoteAddress> out;
  EXPECT_EQ(resolve("mixed.example", 23, false, out),
            "mixed.example is a private address, which this door does not connect to");
  EXPECT_TRUE(out.empty());
  // With local addresses allowed the same name passes, and both of its addresses stay.
  EXPECT_EQ(resolve("mixed.example", 23, true, out), "");
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(resolve("nowhere.example", 23, true, out),
            "nowhere.example cannot be found (Name or service not known)");
  EXPECT_EQ(resolve("empty.example", 23, true, out), "empty.example has no address to connect to");

  // The families in turn, the system's first family first.
  ASSERT_EQ(resolve("both.example", 2323, false, out), "");
  // The lookup gave 6, 6, 4, 4 and the check hands back 6, 4, 6, 4. That order is why the entry at
  // index 1 can be read as a sockaddr_in below.
  std::vector<int> families;
  for (const auto& a : out) families.push_back(a.address.ss_family);
  EXPECT_EQ(families, (std::vector<int>{AF_INET6, AF_INET, AF_INET6, AF_INET}));
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&out[1].address)->sin_port), 2323);

  // A numeric address needs no lookup.
  EXPECT_EQ(resolve("127.0.0.1", 2323, false, out),
            "127.0.0.1 is a loopback address, which this door does not connect to");
  // ASSERT, because the next line reads the first entry, which a refusal would have removed.
  ASSERT_EQ(resolve("::1", 2323, true, out), "");
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in6*>(&out[0].address)->sin6_port), 2323);
}

std::string silent_lookup(const std::string&, int, std::vector<machine::RemoteAddress>&) {
  // The loop is needed because pause returns once a signal has been handled.
  for (;;) ::pause();
}

TEST_F(RemoteAddress, TheResolverChildAnswersThroughItsPipeAndIsKilledWhenNotWaitedFor) {
  known_names()["board.example"] = {"2606:4700::1", "8.8.8.8"};
  // The start returns while the lookup is still running, and the descriptor is then there to be
  // polled.
  ASSERT_EQ(machine::resolver_start("board.example", 2323), machine::ResolverState::looking);
  EXPECT_GE(machine::resolver_fd(), 0);
  ASSERT_EQ(wait_for_answer(), machine::ResolverState::found);
  ASSERT_EQ(machine::resolver_addresses().size(), 2u);
  EXPECT_EQ(machine::resolver_addresses()[1].address.ss_family, AF_INET);
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&machine::resolver_addresses()[1].address)->sin_port), 2323);
  // Once the answer has been taken the descriptor is gone, so a poll loop must ask for it afresh
  // and not keep the old number.
  EXPECT_EQ(machine::resolver_fd(), -1);

  // A new lookup may follow a finished one with no stop in between.
  ASSERT_EQ(machine::resolver_start("nowhere.example", 23), machine::ResolverState::looking);
  ASSERT_EQ(wait_for_answer(), machine::ResolverState::failed);
  EXPECT_EQ(machine::resolver_why(), "nowhere.example cannot be found (Name or service not known)");

  // Set before the start, so that the child runs the lookup that never answers.
  machine::remote_use_lookup(silent_lookup);
  ASSERT_EQ(machine::resolver_start("silent.example", 23), machine::ResolverState::looking);
  pollfd p{machine::resolver_fd(), POLLIN, 0};
  // Zero is poll's timeout: nothing arrived within 100 ms. The step that follows must then return
  // without waiting and leave the state as it was.
  EXPECT_EQ(::poll(&p, 1, 100), 0);
  EXPECT_EQ(machine::resolver_step(), machine::ResolverState::looking);
  machine::resolver_stop();  // kills and reaps the child, or this would hang
  EXPECT_EQ(machine::resolver_state(), machine::ResolverState::idle);
  EXPECT_EQ(machine::resolver_fd(), -1);
}

}  // namespace
