// The door as a telnet client: the board's commands taken out and answered,
// and the caller's bytes in their wire form.
#include "machine/net/telnet_client.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Built byte by byte because the sequences hold zeros, at which a string made from a plain literal
// would end.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;

struct Filtered {
  std::string data;
  std::string replies;
};

// Source and destination are the same buffer, so the commands are taken out in place. The returned
// count says how much of the front is data, and what lies behind it is left over. Answers are
// fetched only after the whole input, which is why an option toggled several times in one input
// gets a single reply.
Filtered filter(machine::TelnetClientState& s, const std::string& in) {
  std::string buffer = in;
  std::string replies;
  auto* p = reinterpret_cast<std::uint8_t*>(buffer.data());
  int n = machine::telnet_client_input(s, p, static_cast<int>(buffer.size()), p);
  machine::telnet_client_answers(s, replies);
  return {buffer.substr(0, static_cast<std::size_t>(n)), replies};
}

TEST(TelnetClient, AnswersTheBoardsOptions) {
  struct Case {
    const char* name;
    std::string from_board;
    std::string data;
    std::string replies;
  };
  // The window size goes out as two bytes for each number: 132 is 0, 132 and 255 is 0, 255, whose
  // 255 is then doubled to keep it from reading as IAC.
  const Case cases[] = {
      {"data passes, IAC IAC is one 255", "A" + bytes({IAC, IAC}) + "\x01\x1b[0m", "A\xFF\x01\x1b[0m", ""},
      {"echo and SGA from the board agreed", bytes({IAC, WILL, 1, IAC, WILL, 3}), "",
       bytes({IAC, DO, 1, IAC, DO, 3})},
      {"binary both ways", bytes({IAC, DO, 0, IAC, WILL, 0}), "", bytes({IAC, WILL, 0, IAC, DO, 0})},
      {"asked twice, answered once", bytes({IAC, WILL, 1, IAC, WILL, 1}), "", bytes({IAC, DO, 1})},
      {"unknown options refused, once while unanswered", bytes({IAC, DO, 39, IAC, WILL, 42, IAC, DO, 39}), "",
       bytes({IAC, WONT, 39, IAC, DONT, 42})},
      {"a toggle unanswered is told its last state", bytes({IAC, DO, 0, IAC, DONT, 0, IAC, DO, 0, IAC, DONT, 0}), "",
       bytes({IAC, WONT, 0})},
      {"a request that changes nothing is not answered", bytes({IAC, DONT, 0, IAC, WONT, 1}), "", ""},
      {"window size told when known", bytes({IAC, DO, 31}), "",
       bytes({IAC, WILL, 31, IAC, SB, 31, 0, 132, 0, 255, 255, IAC, SE})},
      {"terminal type told when asked", bytes({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE}) + "x", "x",
       bytes({IAC, WILL, 24, IAC, SB, 24, 0}) + "xterm" + bytes({IAC, SE})},
      {"a command split by nothing else: GA dropped", bytes({IAC, 249}) + "ok", "ok", ""},
  };
  for (const Case& c : cases) {
    // A new state for each case, since an option already agreed would not be answered again.
    machine::TelnetClientState s;
    s.terminal_type = "xterm";
    s.columns = 132;
    s.rows = 255;  // a 255 in the window size is doubled
    Filtered f = filter(s, c.from_board);
    EXPECT_EQ(f.data, c.data) << c.name;
    EXPECT_EQ(f.replies, c.replies) << c.name;
  }
}

// A board that toggles options for ever and never reads our answers owes us
// nothing that grows; once it reads, each option is answered again.
TEST(TelnetClient, AnOptionStormCostsNothing) {
  machine::TelnetClientState s;
  std::string storm;
  // Five commands of three bytes each, so the storm is 15000 bytes and the hundred rounds carry
  // 500000 commands. What is owed at the end is still nine bytes, one reply for each of the three
  // options.
  for (int i = 0; i < 1000; ++i) storm += bytes({IAC, DO, 0, IAC, DONT, 0, IAC, WILL, 1, IAC, WONT, 1, IAC, DO, 77});
  for (int round = 0; round < 100; ++round) {
    // A fresh copy each round, because filtering overwrites its input.
    std::string buffer = storm;
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data());
    EXPECT_EQ(machine::telnet_client_input(s, p, static_cast<int>(buffer.size()), p), 0);
  }
  std::string replies;
  machine::telnet_client_answers(s, replies);
  EXPECT_EQ(replies, bytes({IAC, WONT, 0, IAC, DONT, 1, IAC, WONT, 77}));
  // Option 77 was refused above and that answer has been fetched, so asking again earns a new
  // refusal.
  EXPECT_EQ(filter(s, bytes({IAC, DO, 77})).replies, bytes({IAC, WONT, 77}));
}

TEST(TelnetClient, WhatTheCallersSideDidNotGiveIsRefused) {
  // Neither a terminal type nor a window size is set, so both options are refused and the request
  // for the type gets no answer.
  machine::TelnetClientState s;
  Filtered f = filter(s, bytes({IAC, DO, 24, IAC, DO, 31, IAC, SB, 24, 1, IAC, SE}));
  EXPECT_EQ(f.replies, bytes({IAC, WONT, 24, IAC, WONT, 31}));
}

TEST(TelnetClient, TheCallersBytesInWireForm) {
  machine::TelnetClientState s;
  const std::string typed = "a\xFF\r";
  auto* p = reinterpret_cast<const std::uint8_t*>(typed.data());
  // The 255 is doubled and the bare CR gains a NUL, so three bytes become five. The length is
  // given because the literal would otherwise end at that NUL.
  EXPECT_EQ(machine::telnet_client_output(s, p, 3), std::string("a\xFF\xFF\r\0", 5));
  filter(s, bytes({IAC, DO, 0}));  // binary: CR goes alone
  EXPECT_EQ(machine::telnet_client_output(s, p, 3), "a\xFF\xFF\r");
}

}  // namespace
