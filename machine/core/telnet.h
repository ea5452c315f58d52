// The telnet side of a line marked ",telnet": the offer made at open, the
// filter that takes the caller's commands out of the input and answers them,
// and the 255 doubling on output. No I/O here: bytes in, bytes and replies out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace machine {

namespace telnet {
constexpr std::uint8_t se = 240;
constexpr std::uint8_t nop = 241;
constexpr std::uint8_t sb = 250;
constexpr std::uint8_t will = 251;
constexpr std::uint8_t wont = 252;
constexpr std::uint8_t do_ = 253;
constexpr std::uint8_t dont = 254;
constexpr std::uint8_t iac = 255;
constexpr std::uint8_t opt_binary = 0;
constexpr std::uint8_t opt_echo = 1;
constexpr std::uint8_t opt_sga = 3;
constexpr std::uint8_t opt_ttype = 24;  // TERMINAL-TYPE, RFC 1091
constexpr std::uint8_t opt_naws = 31;   // window size, RFC 1073
constexpr std::uint8_t ttype_is = 0;
constexpr std::uint8_t ttype_send = 1;
// Only the start of a subnegotiation is kept (a terminal type, a window
// size); one that runs past the limit is a broken or hostile client, and the
// bytes after it are taken as data again.
constexpr int subnegotiation_limit = 1024;
constexpr std::size_t subnegotiation_kept = 42;
}  // namespace telnet

// The reading side both ends of telnet share: data, IAC commands, option
// verbs and subnegotiations, whose first bytes are kept.
struct TelnetParse {
  enum class Mode : std::uint8_t { data, command, option, subneg, subneg_iac };
  Mode mode = Mode::data;
  std::uint8_t verb = 0;
  int subneg_length = 0;
  std::array<std::uint8_t, telnet::subnegotiation_kept> subneg{};
};

// Reads `count` bytes of a telnet stream: `on_data(byte)` for each data byte
// (a doubled 255 is one), `on_option(verb, option)` for each WILL, WONT, DO
// or DONT, `on_subneg()` at the end of each subnegotiation (its first bytes
// in `p.subneg`, `p.subneg_length` long in all). Other commands carry nothing.
template <class OnData, class OnOption, class OnSubneg>
void telnet_parse(TelnetParse& p, const std::uint8_t* in, int count, OnData on_data, OnOption on_option,
                  OnSubneg on_subneg) {
  using Mode = TelnetParse::Mode;
  // The byte after IAC.
  auto command = [&p](std::uint8_t b) {
    if (b >= telnet::will && b <= telnet::dont) {
      p.verb = b;
      p.mode = Mode::option;
    } else if (b == telnet::sb) {
      p.subneg_length = 0;
      p.mode = Mode::subneg;
    } else {
      p.mode = Mode::data;  // NOP, GA, AYT, BRK ... carry nothing for us
    }
  };
  auto subneg_byte = [&p](std::uint8_t b) {
    if (static_cast<std::size_t>(p.subneg_length) < p.subneg.size())
      p.subneg[static_cast<std::size_t>(p.subneg_length)] = b;
    if (++p.subneg_length >= telnet::subnegotiation_limit) p.mode = Mode::data;
  };
  for (int i = 0; i < count; ++i) {
    const std::uint8_t b = in[i];
    switch (p.mode) {
      case Mode::data:
        if (b == telnet::iac)
          p.mode = Mode::command;
        else
          on_data(b);
        break;
      case Mode::command:
        if (b == telnet::iac) {
          p.mode = Mode::data;
          on_data(telnet::iac);
        } else {
          command(b);
        }
        break;
      case Mode::option:
        p.mode = Mode::data;
        on_option(p.verb, b);
        break;
      case Mode::subneg:
        if (b == telnet::iac)
          p.mode = Mode::subneg_iac;
        else
          subneg_byte(b);
        break;
      case Mode::subneg_iac:
        if (b == telnet::se) {
          p.mode = Mode::data;
          on_subneg();
        } else if (b == telnet::iac) {
          p.mode = Mode::subneg;
          subneg_byte(telnet::iac);
        } else {
          command(b);  // a peer that forgot SE: take the next command
        }
        break;
    }
  }
}

// Negotiation state of one option on one side (ours: WILL/WONT; theirs:
// DO/DONT).
enum class TelnetOption : std::uint8_t { off, asked, on };

struct TelnetState {
  TelnetParse parse;
  bool after_cr = false;
  // What the client told: its terminal type (printable ASCII, empty when not
  // told) and its window (0 when not told).
  std::string terminal_type;
  int columns = 0;
  int rows = 0;
  std::array<TelnetOption, 256> ours{};
  std::array<TelnetOption, 256> theirs{};
  // An unsupported option is refused once; a client that keeps asking gets
  // no further answer, so no request can make us talk without end.
  std::array<bool, 256> refused_ours{};
  std::array<bool, 256> refused_theirs{};
};

// The opening offer (WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO
// BINARY, DO TERMINAL-TYPE, DO NAWS); marks those options as asked.
std::string telnet_offer(TelnetState& state);

// Filters `count` received bytes into `out` (which may be `in`: the output is
// never longer than the input) and appends the answers owed to the caller to
// `replies`. Returns the number of data bytes.
int telnet_input(TelnetState& state, const std::uint8_t* in, int count, std::uint8_t* out, std::string& replies);

// Output form of `count` bytes: byte 255 doubled.
std::string telnet_escape(const std::uint8_t* bytes, int count);

}  // namespace machine
