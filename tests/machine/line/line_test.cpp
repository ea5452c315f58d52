// The Linux lines: the telnet filter, inherited descriptors, stdio, serial
// devices (a pseudo-terminal stands in for one) and the settings.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/core/clock.h"
#include "machine/core/telnet.h"
#include "machine/line/caller_terminal.h"
#include "machine/line/pc_ports.h"
#include "machine/line/serial.h"
#include "machine/line/serial_parts.h"
#include "tests/support/loopback.h"

namespace {

using machine::Line;

// Takes ints so that 255 can stand in a list without a narrowing error, and appends one char at a
// time so that a 0 stays in the string, where a C literal would end at it.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// ECHO_ carries its underscore because termios.h defines ECHO as a macro, which the device test
// further down uses.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int NOP = 241, GA = 249, TTYPE = 24, NAWS = 31, ENVIRON = 39, ECHO_ = 1, SGA = 3, BINARY = 0;

struct Filtered {
  std::string data;
  std::string replies;
};

// Runs input through a fresh filter that has made the opening offer, in one
// piece or one byte at a time.
Filtered filter(const std::string& input, bool bytewise = false) {
  machine::TelnetState state;
  // The offer comes first because the answers depend on it: after it, a DO ECHO is an agreement
  // that needs no reply. Its own bytes are left out of replies, which therefore holds just what
  // the input drew.
  machine::telnet_offer(state);
  Filtered f;
  std::string buf = input;
  auto* p = reinterpret_cast<std::uint8_t*>(buf.data());
  const int size = static_cast<int>(buf.size());
  if (!bytewise) {
    // Filters in place: p is both source and target, so the filtered bytes overwrite the input
    // from its start and n says how many of them are data.
    int n = machine::telnet_input(state, p, size, p, f.replies);
    f.data.assign(buf.data(), static_cast<std::size_t>(n));
    return f;
  }
  // Everything the filter has half seen (an IAC, a CR, an open subnegotiation) must now live in
  // state from one call to the next. A call yields one data byte or none, so out is used just when
  // the result is 1.
  for (int i = 0; i < size; ++i) {
    std::uint8_t out = 0;
    if (machine::telnet_input(state, p + i, 1, &out, f.replies) == 1) f.data += static_cast<char>(out);
  }
  return f;
}

TEST(TelnetFilter, Table) {
  struct Row {
    const char* name;
    std::string input, data, replies;
  };
  // Two rows are easy to misread. In "CR, command, LF" the CR is delivered at once and the LF
  // after it is still swallowed, so the memory of the CR must outlast the NOP between them. In
  // "subnegotiation ended by a command" the DO both closes the block and is obeyed: it draws the
  // WONT, and the c behind it is data again.
  const Row rows[] = {
      {"plain text", "Hello", "Hello", ""},
      {"escaped 255", bytes({'a', IAC, IAC, 'b'}), bytes({'a', 255, 'b'}), ""},
      {"CR NUL is Enter", bytes({'y', '\r', 0, 'n'}), "y\rn", ""},
      {"CR LF is Enter", "y\r\nn", "y\rn", ""},
      {"CR then a key", "\ra", "\ra", ""},
      {"two Enters", "\r\n\r\n", "\r\r", ""},
      {"lone LF and NUL stay", bytes({'\n', 0}), bytes({'\n', 0}), ""},
      {"NOP and GA dropped", bytes({'a', IAC, NOP, 'b', IAC, GA}), "ab", ""},
      {"agreements to our offer need no answer",
       bytes({IAC, DO, ECHO_, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY, 'x'}), "x", ""},
      {"unknown DO refused once", bytes({IAC, DO, TTYPE, IAC, DO, TTYPE}), "", bytes({IAC, WONT, TTYPE})},
      {"unknown WILL refused once", bytes({IAC, WILL, ENVIRON, IAC, WILL, ENVIRON}), "",
       bytes({IAC, DONT, ENVIRON})},
      {"WILL TERMINAL-TYPE is asked for the type, once",
       bytes({IAC, WILL, TTYPE, IAC, WILL, TTYPE, IAC, WILL, NAWS}), "", bytes({IAC, SB, TTYPE, 1, IAC, SE})},
      {"their SGA is not asked for", bytes({IAC, WILL, SGA}), "", bytes({IAC, DONT, SGA})},
      {"DONT ECHO after agreeing is acknowledged", bytes({IAC, DO, ECHO_, IAC, DONT, ECHO_, IAC, DONT, ECHO_}), "",
       bytes({IAC, WONT, ECHO_})},
      {"refusal of our offer needs no answer", bytes({IAC, DONT, ECHO_, IAC, WONT, BINARY}), "", ""},
      {"asked again after refusing: agree", bytes({IAC, DONT, SGA, IAC, DO, SGA}), "", bytes({IAC, WILL, SGA})},
      {"WONT after WILL is acknowledged", bytes({IAC, WILL, BINARY, IAC, WONT, BINARY}), "",
       bytes({IAC, DONT, BINARY})},
      {"subnegotiation removed", bytes({'a', IAC, SB, TTYPE, 0, 'v', 't', IAC, SE, 'b'}), "ab", ""},
      {"255 inside a subnegotiation", bytes({IAC, SB, TTYPE, IAC, IAC, 'x', IAC, SE, 'c'}), "c", ""},
      {"subnegotiation ended by a command", bytes({IAC, SB, TTYPE, 'x', IAC, DO, TTYPE, 'c'}), "c",
       bytes({IAC, WONT, TTYPE})},
      {"CR, command, LF", bytes({'\r', IAC, NOP, '\n'}), "\r", ""},
  };
  for (const Row& r : rows) {
    // The expected values are the same for both ways of feeding, so a result that depends on where
    // the input is cut fails here.
    for (bool bytewise : {false, true}) {
      Filtered f = filter(r.input, bytewise);
      EXPECT_EQ(f.data, r.data) << r.name << (bytewise ? " (byte by byte)" : "");
      EXPECT_EQ(f.replies, r.replies) << r.name << (bytewise ? " (byte by byte)" : "");
    }
  }
}

TEST(TelnetFilter, FloodsStayBounded) {
  std::string nops;
  for (int i = 0; i < 100000; ++i) nops += bytes({IAC, NOP});
  EXPECT_EQ(filter(nops + "ok").data, "ok");

  std::string asks;
  // 60,000 bytes of requests may draw six bytes of reply, one refusal for each option. Were every
  // request answered, a caller could make the replies grow with its input.
  for (int i = 0; i < 10000; ++i) asks += bytes({IAC, DO, TTYPE, IAC, WILL, ENVIRON});
  Filtered f = filter(asks);
  EXPECT_EQ(f.replies, bytes({IAC, WONT, TTYPE, IAC, DONT, ENVIRON}));
}

// What a client that agreed tells of its terminal is kept; what one that did
// not agree, or a type that is no plain word, is not.
TEST(TelnetFilter, KeepsTheTerminalTypeAndWindowSize) {
  struct Row {
    const char* name;
    std::string input, type;
    int columns, rows;
  };
  // A window size is two bytes for the width and two for the height, high byte first: 0, 132, 0,
  // 43 is 132 by 43. In the second row the width is sent as 0, 255, 255 and the pair counts as one
  // byte; taken as two, it would push the 25 out of the height's place.
  const Row rows[] = {
      {"type and size", bytes({IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC,  SB, TTYPE, 0, 'X', 'T', 'E',
                               'R', 'M',  IAC,   SE,  IAC,  SB,   NAWS, 0,  132,   0, 43,  IAC, SE}),
       "XTERM", 132, 43},
      {"a width of 255 comes doubled", bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, IAC, IAC, 0, 25, IAC, SE}), "", 255,
       25},
      {"not agreed: ignored", bytes({IAC, SB, TTYPE, 0, 'v', 't', IAC, SE}), "", 0, 0},
      {"a type with a blank is no type", bytes({IAC, WILL, TTYPE, IAC, SB, TTYPE, 0, 'a', ' ', 'b', IAC, SE}), "", 0,
       0},
  };
  for (const Row& r : rows) {
    machine::TelnetState state;
    machine::telnet_offer(state);
    std::string buf = r.input, replies;
    auto* p = reinterpret_cast<std::uint8_t*>(buf.data());
    // The filtered data and the replies are not looked at here; the terminal's type and size are
    // read from state, where they stay empty and 0 until a block is accepted.
    machine::telnet_input(state, p, static_cast<int>(buf.size()), p, replies);
    EXPECT_EQ(state.terminal_type, r.type) << r.name;
    EXPECT_EQ(state.columns, r.columns) << r.name;
    EXPECT_EQ(state.rows, r.rows) << r.name;
  }
}

TEST(TelnetFilter, EndlessSubnegotiationIsDroppedThenDataFlowsAgain) {
  std::string input = bytes({IAC, SB});
  // No IAC SE ever comes. Exactly subnegotiation_limit bytes are swallowed and the next one, the a
  // of "after", is already data, so an unended block cannot silence the caller for good.
  input += std::string(machine::telnet::subnegotiation_limit, 'z');
  input += "after";
  EXPECT_EQ(filter(input).data, "after");
}

TEST(TelnetFilter, OfferAndEscape) {
  machine::TelnetState state;
  EXPECT_EQ(machine::telnet_offer(state), bytes({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO,
                                                 BINARY, IAC, DO, TTYPE, IAC, DO, NAWS}));
  const std::string out = bytes({'a', 255, 'b', 255, 255});
  // Five bytes become eight: each of the three 255s is doubled, also the two that stand side by
  // side, and a and b pass as they are.
  EXPECT_EQ(machine::telnet_escape(reinterpret_cast<const std::uint8_t*>(out.data()), static_cast<int>(out.size())),
            bytes({'a', 255, 255, 'b', 255, 255, 255, 255}));
}

// Returns how many of the door's bytes the line took, which may be fewer than were offered.
// Nothing is retried here; a test that wants the rest sent must offer it again.
int write_text(Line& line, const std::string& s) {
  return line.write(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size()));
}

std::string read_text(Line& line) {
  std::uint8_t buf[512];
  std::string s;
  // Reads until the line gives 0 or less, so an empty result may mean that nothing has come yet or
  // that the input has ended. The loop relies on read not blocking.
  for (int n; (n = line.read(buf, sizeof buf)) > 0;) s.append(reinterpret_cast<char*>(buf), n);
  return s;
}

TEST(TelnetLine, OffersAnswersAndDoublesOverAnotherLine) {
  auto owned = std::make_unique<machine::TestLine>();
  // The line takes over the TestLine, and raw stays a plain pointer into it, good for as long as
  // line lives. Through it the test plays the wire side: feed() is what the caller sends,
  // take_sent() what has gone out since the last look.
  machine::TestLine* raw = owned.get();
  auto line = machine::line_telnet(std::move(owned));
  EXPECT_EQ(raw->take_sent(), bytes({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO,
                                     TTYPE, IAC, DO, NAWS}));

  raw->feed(bytes({'h', IAC, DO, TTYPE, 'i', '\r', 0}));
  // The read does two jobs: it returns the data without the command between h and i, and it sends
  // the refusal to the line below, which the next check finds.
  EXPECT_EQ(read_text(*line), "hi\r");
  EXPECT_EQ(raw->take_sent(), bytes({IAC, WONT, TTYPE}));

  // The client's terminal type and window size become the caller's.
  raw->feed(bytes({IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}));
  EXPECT_EQ(read_text(*line), "");
  // WILL TERMINAL-TYPE draws the request for the name, whose 1 means "send". WILL NAWS draws
  // nothing, since the opening offer already asked for it and the size follows by itself.
  EXPECT_EQ(raw->take_sent(), bytes({IAC, SB, TTYPE, 1, IAC, SE}));
  raw->feed(bytes({IAC, SB, TTYPE, 0, 'V', 'T', '1', '0', '0', IAC, SE}));
  EXPECT_EQ(read_text(*line), "");
  EXPECT_EQ(machine::caller_terminal.caller_terminal_type, "VT100");
  EXPECT_EQ(machine::caller_terminal.caller_columns, 100);
  EXPECT_EQ(machine::caller_terminal.caller_rows, 30);
  // caller_terminal is shared by the whole process. Left as it is, the VT100 of 100 by 30 would
  // still be there for the tests that follow.
  machine::caller_terminal_reset();

  // Room for only one byte of the doubled 255: the byte counts as taken and
  // its second half goes out before anything else.
  raw->write_room_ = 2;
  EXPECT_EQ(write_text(*line, bytes({'a', 255, 'b'})), 2);
  raw->write_room_ = -1;
  // The count speaks of the door's bytes, not the wire's: the owed half of the 255 goes out ahead
  // of b, two bytes in all, and the result is still 1.
  EXPECT_EQ(write_text(*line, "b"), 1);
  EXPECT_EQ(raw->take_sent(), bytes({'a', 255, 255, 'b'}));
}

// The caller's line for each kind of terminal: what the door's bytes become
// on the wire, however little the line under it takes at a time.
TEST(CallerLine, TranslatesForTheTerminalItServes) {
  struct Row {
    const char* name;
    bool utf8, homes;
    std::string door, wire;
  };
  // In the UTF-8 rows 0x82 becomes the two bytes C3 A9 and 0xB3 the three bytes E2 94 82, while
  // control bytes and escape sequences pass unchanged. In the third row the broken start ESC [ 2
  // must not hide the full ESC [ 2 J right behind it, and ESC [ J, a different sequence, gets no
  // home added.
  const Row rows[] = {
      {"CP437 terminal that homes: as it is", false, true, "Caf\x82 \xB3\x1b[2Jx\x7f", "Caf\x82 \xB3\x1b[2Jx\x7f"},
      {"UTF-8: every byte past ASCII as its glyph", true, true, "Caf\x82 \xB3\xC4\xDB \x7f\xFF\x1b[1;33m\r\n\x07",
       "Caf\xC3\xA9 \xE2\x94\x82\xE2\x94\x80\xE2\x96\x88 \xE2\x8C\x82\xC2\xA0\x1b[1;33m\r\n\x07"},
      {"no home on a clear: ESC [ H after it", false, false, "a\x1b[2Jb\x1b[2\x1b[2J\x1b[J",
       "a\x1b[2J\x1b[Hb\x1b[2\x1b[2J\x1b[H\x1b[J"},
      {"both", true, false, "\x1b[2J\xC9", "\x1b[2J\x1b[H\xE2\x95\x94"},
  };
  for (const Row& r : rows) {
    // -1 sets no limit. Rooms of 1, 2 and 3 cut the three-byte glyphs and the added ESC [ H at
    // different places, so the bytes still owed must survive from one write to the next.
    for (int room : {-1, 1, 2, 3}) {
      machine::caller_terminal.caller_utf8 = r.utf8;
      machine::caller_terminal.caller_homes_on_clear = r.homes;
      auto owned = std::make_unique<machine::TestLine>();
      machine::TestLine* raw = owned.get();
      auto line = machine::line_for_terminal(std::move(owned));
      // Offered a byte at a time or whole, a few wire bytes taken per write.
      std::size_t at = 0;
      // at counts the door's bytes reported as taken. A try may take none while owed wire bytes go
      // first, so a zero does not end the loop; the cap of 1000 tries keeps a line that never
      // moves from hanging the test.
      for (int tries = 0; at < r.door.size() && tries < 1000; ++tries) {
        raw->write_room_ = room;
        at += static_cast<std::size_t>(write_text(*line, r.door.substr(at)));
      }
      // The loop ends when the last door byte is taken, which can be before its last wire bytes
      // are out: the closing \xC9 of the last row makes three of them. With the room opened, the
      // calls below let the remainder go.
      raw->write_room_ = -1;
      write_text(*line, "");
      line->set_dtr(false);  // sends what is owed
      EXPECT_EQ(raw->sent(), r.wire) << r.name << ", room " << room;
    }
  }
  machine::caller_terminal_reset();
}

// What the caller types: UTF-8 from a UTF-8 terminal becomes CP437 (what
// CP437 lacks is dropped), and cursor-position answers never reach the door.
TEST(CallerLine, TakesTypedUtf8AndTheProbesAnswersOut) {
  struct Row {
    const char* name;
    bool utf8;
    // Each string is fed and read by itself, so a break between two strings is a break between two
    // reads.
    std::vector<std::string> reads;
    std::string typed;
    int answers;
  };
  // Some literals are split because a hex escape takes every hex digit that follows: "\xAC" and
  // "b" written together would be one escape. The probe waits for two answers. Once it has them,
  // ESC [ 1;2 R is let through, since terminals also send that for a shifted function key. The
  // answer with eleven digits must still be recognised and counted, however large its number.
  const Row rows[] = {
      {"UTF-8 letters and a box", true, {"caf\xC3\xA9 \xE2\x94\x82!"}, "caf\x82 \xB3!", 0},
      {"a character cut across reads", true, {"\xC3", "\xA9", "\xE2\x94", "\x80"}, "\x82\xC4", 0},
      {"what CP437 lacks, and broken bytes",
       true,
       {"a\xE2\x82\xAC"
        "b\xC3"
        "c\xA9"
        "d"},
       "abcd",
       0},
      {"CP437 terminal: bytes as they come", false, {"\x82\xC3\xA9"}, "\x82\xC3\xA9", 0},
      {"answers taken out, keys kept", false, {"x\x1b[12;3R\x1b[A", "\x1b[1;1Ry\x1b[5n"}, "x\x1b[Ay\x1b[5n", 2},
      {"an ESC alone is a key once nothing follows",
       false,
       {"\x1b", "a"},
       "\x1b"
       "a",
       0},
      {"once answered, an answer-like key is a key", false, {"\x1b[1;2R\x1b[1;1R", "\x1b[1;2R"}, "\x1b[1;2R", 2},
      {"an answer with far too many digits", false, {"\x1b[99999999999;9R\x1b[1;1R"}, "", 2},
  };
  for (const Row& r : rows) {
    // Each row needs its own probe: one already answered by the row before would let this row's
    // answers through as keys.
    machine::caller_terminal_reset();
    machine::caller_terminal.caller_utf8 = r.utf8;
    machine::caller_probe_start(-1);
    auto owned = std::make_unique<machine::TestLine>();
    machine::TestLine* raw = owned.get();
    auto line = machine::line_for_terminal(std::move(owned));
    std::string typed;
    for (const std::string& piece : r.reads) {
      raw->feed(piece);
      typed += read_text(*line);
    }
    EXPECT_EQ(typed, r.typed) << r.name;
    // answers is compared with 2 alone, because the line tells whether the probe has all it waits
    // for, not how many answers came.
    EXPECT_EQ(machine::caller_probe_answered(), r.answers == 2) << r.name;
  }
  machine::caller_terminal_reset();
}

// A connected pair of sockets: one end for the line, the test plays the caller
// on the other.
struct SocketPair {
  // -1 means no descriptor. A test that closes an end itself must put -1 back, or the destructor
  // closes the same number again, which by then may belong to something else.
  int door = -1, caller = -1;
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      door = fds[0];
      caller = fds[1];
    }
  }
  // The pair owns both ends; a line opened on door merely uses it. The tests declare the line
  // after the pair, so it is destroyed first and can still give the flags back on an open
  // descriptor.
  ~SocketPair() {
    if (door >= 0) close(door);
    if (caller >= 0) close(caller);
  }
  // If socketpair failed this gives "fd:-1", a setting line_open refuses, so the test stops where
  // it asserts the line.
  std::string setting() const { return "fd:" + std::to_string(door); }
};

std::string receive_all(int fd) {
  char buf[4096];
  std::string s;
  // MSG_DONTWAIT makes the loop end when nothing more is waiting. An empty socket and a closed one
  // look the same to the test.
  for (long n; (n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) s.append(buf, n);
  return s;
}

TEST(DescriptorLine, CarriesBytesAndLosesCarrierWhenCallerCloses) {
  SocketPair pair;
  ASSERT_GE(pair.door, 0);
  std::string error;
  auto line = machine::line_open(pair.setting(), &error);
  ASSERT_TRUE(line) << error;
  EXPECT_FALSE(line->uses_stdio());
  EXPECT_EQ(line->poll_fd(), pair.door);
  EXPECT_TRUE(line->carrier());
  EXPECT_TRUE(fcntl(pair.door, F_GETFL) & O_NONBLOCK);

  EXPECT_EQ(write_text(*line, "menu"), 4);
  EXPECT_EQ(receive_all(pair.caller), "menu");
  EXPECT_EQ(read_text(*line), "");
  ASSERT_EQ(send(pair.caller, "S\r", 2, 0), 2);
  EXPECT_EQ(read_text(*line), "S\r");

  ASSERT_EQ(send(pair.caller, "Q", 1, 0), 1);
  close(pair.caller);
  pair.caller = -1;
  EXPECT_FALSE(line->carrier());
  EXPECT_EQ(read_text(*line), "Q") << "what the caller sent before leaving is still read";
  // poll() skips a negative descriptor. A hung-up one would be reported ready on every call, and a
  // wait on it would return at once each time.
  EXPECT_EQ(line->poll_fd(), -1);
  // Writing to the gone caller must neither kill nor block us.
  EXPECT_EQ(write_text(*line, "anyone there?"), 0);
  EXPECT_EQ(write_text(*line, "anyone there?"), 0);
  // The line must go before the flags are read, as it gives them back when destroyed. It must also
  // leave door open: on a closed descriptor fcntl returns -1, which has the O_NONBLOCK bit set,
  // and the check below would fail.
  line.reset();
  EXPECT_FALSE(fcntl(pair.door, F_GETFL) & O_NONBLOCK) << "flags given back at close";
}

// A caller who shuts down only its sending side still reads: the line stays
// up while the door sends, and drops once the door has read every byte and
// sent nothing for two seconds (it is waiting for input that cannot come).
TEST(DescriptorLine, HalfClosedCallerKeepsTheLineWhileTheDoorSends) {
  // The test clock moves by clock_advance_ms alone, so the two quiet seconds can be measured to
  // the millisecond without waiting for them.
  machine::clock_use_test({2026, 12, 22, 10, 0, 0, 0});
  for (bool over_telnet : {false, true}) {
    SCOPED_TRACE(over_telnet ? "telnet" : "raw");
    SocketPair pair;
    auto line = machine::line_open(pair.setting() + (over_telnet ? ",telnet" : ""), nullptr);
    ASSERT_TRUE(line);
    receive_all(pair.caller);
    ASSERT_EQ(send(pair.caller, "S\r212\r", 6, 0), 6);
    ASSERT_EQ(shutdown(pair.caller, SHUT_WR), 0);
    EXPECT_TRUE(line->carrier());
    EXPECT_EQ(read_text(*line), "S\r212\r") << "what came before the end is read";
    // The ended input makes the line send one probe: IAC NOP over telnet, a single NUL on a raw
    // line. The caller finds it in front of "first page" below.
    EXPECT_EQ(read_text(*line), "");
    EXPECT_EQ(line->poll_fd(), -1) << "an ended input is not waited on";
    machine::clock_advance_ms(1500);
    EXPECT_TRUE(line->carrier());
    EXPECT_EQ(write_text(*line, "first page"), 10);
    // The probe written when the input ended shows on no screen.
    EXPECT_EQ(receive_all(pair.caller), std::string(over_telnet ? "\xff\xf1" : std::string(1, '\0')) + "first page");
    // The output went at 1500 ms and starts the count again: 1999 ms later the line is still up,
    // and one more makes the 2000 that drop it. Counted from the end of input, it would have been
    // lost long before.
    machine::clock_advance_ms(1999);
    EXPECT_TRUE(line->carrier()) << "two seconds count from the last output";
    machine::clock_advance_ms(1);
    EXPECT_FALSE(line->carrier());
    EXPECT_EQ(write_text(*line, "gone"), 0);
  }
  machine::clock_reset();
}

// Over TCP, as callers come: a caller who closes the connection is told
// from one who only shut its sending side as soon as its input ends.
TEST(DescriptorLine, ClosedAndHalfClosedTcpCallersAreToldApartAtOnce) {
  machine::clock_use_test({2026, 12, 22, 10, 0, 0, 0});
  for (bool over_telnet : {false, true})
    for (bool half : {false, true}) {
      SCOPED_TRACE(std::string(over_telnet ? "telnet, " : "raw, ") + (half ? "half-closed" : "closed"));
      int door = -1;
      int caller = -1;
      ASSERT_TRUE(test::loopback_pair(door, caller));
      auto line = machine::line_open("fd:" + std::to_string(door) + (over_telnet ? ",telnet" : ""), nullptr);
      ASSERT_TRUE(line);
      // Takes the telnet offer off the caller's socket before it closes. A close with bytes still
      // unread resets the connection, and this test is about an orderly end of input.
      receive_all(caller);
      if (half)
        shutdown(caller, SHUT_WR);
      else
        close(caller);
      pollfd p{door, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 5000), 1);
      // This read meets the end of input, and the probe goes out. A TCP peer that has closed
      // answers it with a reset; one that shut just its sending side accepts it. The end of input
      // by itself looks the same in both cases.
      EXPECT_EQ(read_text(*line), "");
      EXPECT_EQ(line->carrier(), half) << "no quiet time waited on the test clock";
      line.reset();
      // The line does not close a descriptor it was given by number, so the test does, after the
      // line is gone. caller is still open in the half-closed case alone.
      close(door);
      if (half) close(caller);
    }
  machine::clock_reset();
}

TEST(DescriptorLine, ResetByPeerIsLostCarrierToo) {
  SocketPair pair;
  auto line = machine::line_open(pair.setting(), nullptr);
  ASSERT_TRUE(line);
  ASSERT_EQ(write_text(*line, "unread"), 6);
  // Closing with unread data makes the kernel reset the connection.
  ASSERT_EQ(send(pair.caller, "x", 1, 0), 1);
  close(pair.caller);
  pair.caller = -1;
  // Nobody reads the x waiting on the door's side, so the loss has to show although input is left
  // over.
  for (int i = 0; i < 3; ++i) write_text(*line, "more");
  EXPECT_FALSE(line->carrier());
}

TEST(DescriptorLine, FullSocketTakesWhatFitsWithoutBlocking) {
  SocketPair pair;
  auto line = machine::line_open(pair.setting(), nullptr);
  ASSERT_TRUE(line);
  const std::string block(65536, 'x');
  long total = 0;
  int taken = 0;
  // Nobody reads at the other end, so the socket fills and a write comes back short, which ends
  // the loop. On a blocking descriptor the test would hang here instead. The 1000 rounds, about 64
  // MB, are a limit in case every block is taken.
  for (int i = 0; i < 1000 && (taken = write_text(*line, block)) == 65536; ++i) total += taken;
  EXPECT_LT(taken, 65536) << "the buffer never filled";
  EXPECT_TRUE(line->carrier());
}

TEST(DescriptorLine, DroppingDtrHangsUp) {
  SocketPair pair;
  auto line = machine::line_open(pair.setting(), nullptr);
  ASSERT_TRUE(line);
  write_text(*line, "bye");
  line->set_dtr(false);
  EXPECT_FALSE(line->carrier());
  char buf[8];
  // These two calls may block, unlike receive_all. The pair still holds door open, so the 0 below
  // cannot come from a closed descriptor: the line has to shut the connection down itself, after
  // "bye" has gone.
  EXPECT_EQ(recv(pair.caller, buf, sizeof buf, 0), 3);
  EXPECT_EQ(recv(pair.caller, buf, sizeof buf, 0), 0) << "the caller sees the hang-up";
  // A hang-up is final: raising DTR again does not bring the caller back.
  line->set_dtr(true);
  EXPECT_FALSE(line->carrier());
}

TEST(DescriptorLine, PipeWithoutReaderDoesNotKill) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  auto line = machine::line_open("fd:" + std::to_string(fds[1]), nullptr);
  ASSERT_TRUE(line);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process, so
  // reaching the next line is part of the test. A pipe cannot be written with send() and its
  // MSG_NOSIGNAL, as a socket can.
  EXPECT_EQ(write_text(*line, "hello"), 0);
  EXPECT_FALSE(line->carrier());
  line.reset();
  close(fds[1]);
}

// Puts a socket where standard input and output are for one test.
struct StdioOnSocket {
  SocketPair pair;
  int saved_in, saved_out;
  StdioOnSocket() {
    // Whatever stdout has buffered must leave before descriptor 1 is replaced, or it would go down
    // the socket and show up as output to the caller.
    fflush(stdout);
    saved_in = dup(STDIN_FILENO);
    saved_out = dup(STDOUT_FILENO);
    dup2(pair.door, STDIN_FILENO);
    dup2(pair.door, STDOUT_FILENO);
  }
  ~StdioOnSocket() {
    dup2(saved_in, STDIN_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    close(saved_in);
    close(saved_out);
  }
};

TEST(StdioLine, UsesStandardInputAndOutput) {
  // The results are carried out of the block and checked after it, because a failure printed
  // inside would go to the socket. Within the block the line is destroyed before s, so it lets go
  // of descriptors 0 and 1 before the real ones are put back.
  std::string got;
  bool stdio = false;
  {
    StdioOnSocket s;
    auto line = machine::line_open("stdio,telnet", nullptr);
    ASSERT_TRUE(line);
    stdio = line->uses_stdio();
    write_text(*line, "hi");
    send(s.pair.caller, "k", 1, 0);
    got = read_text(*line);
    got += "|" + receive_all(s.pair.caller);
  }
  EXPECT_TRUE(stdio);
  EXPECT_EQ(got, "k|" +
                     bytes({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, TTYPE,
                            IAC, DO, NAWS}) +
                     "hi");
}

TEST(ComSettings, APortHasALineOnlyWhenOneIsSetOrBound) {
  machine::serial_reset();
  unsetenv("RINGDOOR_COM1");
  setenv("RINGDOOR_COM2", "stdio", 1);
  EXPECT_FALSE(machine::com_configured(0)) << "no device is guessed";
  EXPECT_EQ(machine::com_line(0), nullptr);
  EXPECT_EQ(machine::com_line_error(0), "RINGDOOR_COM1 is not set");
  // COM2 is just asked whether it is configured. com_line(1) would open the setting and take over
  // the test run's own standard input and output.
  EXPECT_TRUE(machine::com_configured(1));
  unsetenv("RINGDOOR_COM2");
  machine::serial_reset();
  machine::com_bind(0, std::make_unique<machine::TestLine>());
  machine::com_bind(1, nullptr);
  EXPECT_TRUE(machine::com_configured(0));
  EXPECT_FALSE(machine::com_configured(1)) << "bound to nothing";
  machine::serial_reset();
}

TEST(ComSettings, BadSettingsGiveAnErrorNotALine) {
  // The settings fail for different reasons: no number, a negative one, a well-formed one with
  // nothing open behind it, a missing device, a file that opens but is no terminal, an unknown
  // option and an empty one after the comma.
  for (const char* setting :
       {"", "fd:", "fd:x", "fd:-1", "fd:99999", "/nonexistent/ttyS9", "/dev/null", "stdio,bogus", "fd:3,"}) {
    std::string error;
    EXPECT_FALSE(machine::line_open(setting, &error)) << setting;
    EXPECT_FALSE(error.empty()) << setting;
  }
}

TEST(ComSettings, ComLineOpensOnceFromTheEnvironment) {
  SocketPair pair;
  machine::serial_reset();
  setenv("RINGDOOR_COM1", (pair.setting() + ",telnet").c_str(), 1);
  setenv("RINGDOOR_COM2", "/nonexistent/ttyS9", 1);
  Line* first = machine::com_line(0);
  ASSERT_NE(first, nullptr);
  // The same pointer comes back, so the setting is opened once and the telnet offer is not sent a
  // second time.
  EXPECT_EQ(machine::com_line(0), first);
  EXPECT_EQ(machine::com_line(1), nullptr);
  EXPECT_NE(machine::com_line_error(1).find("/nonexistent/ttyS9"), std::string::npos);
  EXPECT_EQ(machine::com_line(2), nullptr);
  std::vector<pollfd> fds;
  machine::serial_poll_fds(fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].fd, pair.door);
  // A socket has room nearly all the time. Asking for POLLOUT with nothing to send would make
  // every wait return at once.
  EXPECT_EQ(fds[0].events & POLLOUT, 0) << "nothing queued: no wake for room";

  // Through the BIOS service to the caller's socket, 255 doubled.
  receive_all(pair.caller);
  machine::bios_serial(1, 0, 255);
  machine::service_interrupts();  // no line end: it leaves at the wait
  EXPECT_EQ(receive_all(pair.caller), bytes({255, 255}));
  close(pair.caller);
  pair.caller = -1;
  // The low byte of service 3 is the modem status, and its 0x80 is the carrier bit.
  EXPECT_EQ(machine::bios_serial(3, 0, 0) & 0x80, 0) << "caller gone: no carrier";
  unsetenv("RINGDOOR_COM1");
  unsetenv("RINGDOOR_COM2");
  machine::serial_reset();
}

// Each write to a socket is a system call: output leaves in whole lines, when
// the buffer is full, or when the door waits.
TEST(ComSettings, OutputLeavesInWholeLines) {
  SocketPair pair;
  machine::serial_reset();
  machine::com_bind(0, machine::line_open(pair.setting(), nullptr));
  struct Step {
    const char* sent;
    bool wait;
    std::string arrived;
  };
  const std::string full(1024, 'x');
  // Each step starts with what the one before left in the buffer. The line end in "0000\r\n(201) "
  // releases "(201) 555-0000\r\n"; the second "(201) " stays behind and arrives in front of
  // "prompt: " at the wait. That wait also empties the buffer, so the last step's 1024 bytes leave
  // because of their number alone, without a line end.
  const Step steps[] = {
      {"Enter your ", false, ""},
      {"choice\r\n", false, "Enter your choice\r\n"},
      {"(201) 555-", false, ""},
      {"0000\r\n(201) ", false, "(201) 555-0000\r\n"},
      {"prompt: ", true, "(201) prompt: "},
      {full.c_str(), false, full},
  };
  for (const Step& step : steps) {
    for (const char* c = step.sent; *c != '\0'; ++c) machine::bios_serial(1, 0, static_cast<std::uint8_t>(*c));
    if (step.wait) machine::service_interrupts();
    EXPECT_EQ(receive_all(pair.caller), step.arrived) << step.sent;
  }
  machine::serial_reset();
}

TEST(ComSettings, LineIsNotPolledWhileTheUartCannotTakeMore) {
  SocketPair pair;
  machine::serial_reset();
  machine::com_bind(0, machine::line_open(pair.setting(), nullptr));
  std::vector<pollfd> fds;
  machine::serial_poll_fds(fds);
  EXPECT_EQ(fds.size(), 1u);
  const std::string flood(2000, 'x');
  ASSERT_EQ(send(pair.caller, flood.data(), flood.size(), 0), 2000);
  machine::service_interrupts();  // no driver reads: the UART fills up
  fds.clear();
  machine::serial_poll_fds(fds);
  // With the UART full, the rest of the 2000 bytes stays in the socket. Polled now, the socket
  // would be ready every time with nobody to take from it, and the wait would spin.
  EXPECT_TRUE(fds.empty());
  int taken = 0;
  while (machine::port_in(machine::com_wiring[0].base + machine::uart_lsr) & machine::lsr_data_ready) {
    machine::port_in(machine::com_wiring[0].base + machine::uart_rbr);
    ++taken;
  }
  fds.clear();
  machine::serial_poll_fds(fds);
  EXPECT_EQ(fds.size(), 1u);
  // Each round lets the UART take in more from the socket and then drains it. Twenty rounds are a
  // limit, so lost bytes show as a wrong count and not as an endless loop.
  for (int i = 0; i < 20; ++i) {
    machine::service_interrupts();
    while (machine::port_in(machine::com_wiring[0].base + machine::uart_lsr) & machine::lsr_data_ready) {
      machine::port_in(machine::com_wiring[0].base + machine::uart_rbr);
      ++taken;
    }
  }
  EXPECT_EQ(taken, 2000) << "every byte arrives once the door reads";
  machine::serial_reset();
}

// A pseudo-terminal stands in for a serial device: the test holds the master.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. If a step
    // of the setup fails, slave stays empty, which the tests assert on first.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
};

std::string read_master(int fd) {
  std::string s;
  char buf[256];
  pollfd p{fd, POLLIN, 0};
  // Waits up to 200 ms for the first bytes and then 20 ms for more, so silence ends the read. A
  // hang-up without data ends it too, through the POLLIN check.
  for (int wait_ms = 200; poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN); wait_ms = 20) {
    long n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

TEST(DeviceLine, RawBytesBothWaysAndSettingsRestored) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  // A second way in to the same device. Terminal settings belong to the device and not to a
  // descriptor, so probe sees what the line changes and what it puts back.
  int probe = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(probe, 0);
  termios before{};
  tcgetattr(probe, &before);

  std::string error;
  auto line = machine::line_open(pty.slave, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_TRUE(line->carrier());
  EXPECT_TRUE(line->cts());
  termios during{};
  tcgetattr(probe, &during);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before)) << "speed left as found";
  EXPECT_EQ(during.c_cflag & CSIZE, before.c_cflag & CSIZE);

  // Ctrl-S, CR and byte 255 arrive as sent: no flow control, no translation.
  const std::string in = bytes({'a', 19, '\r', 255, 17});
  ASSERT_EQ(write(pty.master, in.data(), in.size()), static_cast<long>(in.size()));
  std::string got;
  // Bytes written to the master may reach the slave a little later, so the read is repeated up to
  // 50 times, 2 ms apart, instead of being tried once.
  for (int i = 0; i < 50 && got.size() < in.size(); ++i) {
    got += read_text(*line);
    usleep(2000);
  }
  EXPECT_EQ(got, in);
  EXPECT_EQ(write_text(*line, "ok\n"), 3);
  // A terminal still processing its output could turn the line feed into CR LF; the master must
  // see the three bytes as written.
  EXPECT_EQ(read_master(pty.master), "ok\n");

  line.reset();
  termios after{};
  tcgetattr(probe, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  close(probe);
}

TEST(DeviceLine, ClosedOtherEndIsLostCarrier) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  auto line = machine::line_open(pty.slave, nullptr);
  ASSERT_TRUE(line);
  // Closing the master is to the slave what a vanished device is: a hang-up, which must show in
  // carrier(), poll_fd() and write() without anything being read first.
  close(pty.master);
  pty.master = -1;
  EXPECT_FALSE(line->carrier());
  EXPECT_EQ(line->poll_fd(), -1);
  EXPECT_EQ(write_text(*line, "x"), 0);
}

}  // namespace
