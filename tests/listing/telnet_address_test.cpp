// The telnet:// address of a board's line: what is taken, and what is
// refused as malformed rather than guessed at.
#include "listing/telnet_address.h"

#include <gtest/gtest.h>

namespace {

using listing::AddressFound;

TEST(TelnetAddress, LinesAndWhatTheyCarry) {
  struct Case {
    const char* line;
    AddressFound found;
    const char* host;
    int port;
  };
  // Without a port the result is 23; otherwise the port must be 1 to 65535, so both 0 and 65536
  // are refused. Closing punctuation such as ")." or a comma ends the address without spoiling it,
  // but a letter straight after the digits does. The host keeps its upper and lower case, and an
  // IPv6 host is returned without its brackets.
  const Case cases[] = {
      {"(801) 555-9444  Electric Library   telnet://bbs.example.org", AddressFound::found, "bbs.example.org", 23},
      {"  TELNET://Bbs.Example.ORG:2323 nights", AddressFound::found, "Bbs.Example.ORG", 2323},
      {"telnet://203.0.113.7:23, or by modem", AddressFound::found, "203.0.113.7", 23},
      {"telnet://[2001:db8::1]:6400", AddressFound::found, "2001:db8::1", 6400},
      {"telnet://[2001:db8::1]", AddressFound::found, "2001:db8::1", 23},
      {"(telnet://bbs.example.org:23).", AddressFound::found, "bbs.example.org", 23},
      {"telnet://bbs.example.org/", AddressFound::found, "bbs.example.org", 23},
      {"      Sysop: Ann Marsh      24 hrs", AddressFound::none, "", 0},
      {"telnet:bbs.example.org", AddressFound::none, "", 0},
      {"telnet://", AddressFound::malformed, "", 0},
      {"telnet://:23", AddressFound::malformed, "", 0},
      {"telnet://bbs.example.org:", AddressFound::malformed, "", 0},
      {"telnet://bbs.example.org:0", AddressFound::malformed, "", 0},
      {"telnet://bbs.example.org:65536", AddressFound::malformed, "", 0},
      {"telnet://bbs.example.org:23x", AddressFound::malformed, "", 0},
      {"telnet://bbs..example.org", AddressFound::malformed, "", 0},
      {"telnet://-bbs.example.org", AddressFound::malformed, "", 0},
      {"telnet://user@bbs.example.org", AddressFound::malformed, "", 0},
      {"telnet://[2001:db8::1", AddressFound::malformed, "", 0},
      {"telnet://[bbs.example.org]", AddressFound::malformed, "", 0},
      {"telnet://2001:db8::1", AddressFound::malformed, "", 0},  // IPv6 needs its brackets
      {"telnet://bbs.example.org:23:24", AddressFound::malformed, "", 0},
  };
  for (const Case& c : cases) {
    // A new address for each row keeps a host or port found earlier from satisfying a later row.
    listing::TelnetAddress address;
    EXPECT_EQ(listing::telnet_address_in(c.line, address), c.found) << c.line;
    // Host and port are compared only for a found address; in the other rows they are mere
    // fillers.
    if (c.found != AddressFound::found) continue;
    EXPECT_EQ(address.host, c.host) << c.line;
    EXPECT_EQ(address.port, c.port) << c.line;
  }
}

}  // namespace
