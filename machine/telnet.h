// The telnet side of a line marked ",telnet": the offer made at open, the
// filter that takes the caller's commands out of the input and answers them,
// and the 255 doubling on output. No I/O here: bytes in, bytes and replies out.
#pragma once

#include <array>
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
// A subnegotiation is never kept, only skipped; one that runs this long is a
// broken or hostile client, and the bytes after it are taken as data again.
constexpr int subnegotiation_limit = 1024;
}  // namespace telnet

// Negotiation state of one option on one side (ours: WILL/WONT; theirs:
// DO/DONT).
enum class TelnetOption : std::uint8_t { off, asked, on };

struct TelnetState {
  enum class Mode : std::uint8_t { data, command, option, subneg, subneg_iac };
  Mode mode = Mode::data;
  std::uint8_t verb = 0;
  bool after_cr = false;
  int subneg_length = 0;
  std::array<TelnetOption, 256> ours{};
  std::array<TelnetOption, 256> theirs{};
  // An unsupported option is refused once; a client that keeps asking gets
  // no further answer, so no request can make us talk without end.
  std::array<bool, 256> refused_ours{};
  std::array<bool, 256> refused_theirs{};
};

// The opening offer (WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO
// BINARY); marks those options as asked.
std::string telnet_offer(TelnetState& state);

// Filters `count` received bytes into `out` (which may be `in`: the output is
// never longer than the input) and appends the answers owed to the caller to
// `replies`. Returns the number of data bytes.
int telnet_input(TelnetState& state, const std::uint8_t* in, int count, std::uint8_t* out,
                 std::string& replies);

// Output form of `count` bytes: byte 255 doubled.
std::string telnet_escape(const std::uint8_t* bytes, int count);

}  // namespace machine
