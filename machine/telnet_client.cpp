// The telnet client filter.
#include "machine/telnet_client.h"

namespace machine {

namespace {

using telnet::iac;

void add_command(std::string& replies, std::uint8_t verb, std::uint8_t option) {
  replies += static_cast<char>(iac);
  replies += static_cast<char>(verb);
  replies += static_cast<char>(option);
}

// Terminal type and window size are agreed to only when there is a value to send, so a later
// request never has to be answered with an empty one.
bool we_will(const TelnetClientState& s, std::uint8_t option) {
  if (option == telnet::opt_binary || option == telnet::opt_sga) return true;
  if (option == telnet::opt_ttype) return !s.terminal_type.empty();
  if (option == telnet::opt_naws) return s.columns > 0 && s.rows > 0;
  return false;
}

bool they_may(std::uint8_t option) {
  return option == telnet::opt_binary || option == telnet::opt_echo || option == telnet::opt_sga;
}

// DO/DONT ask about our side, WILL/WONT about theirs. A change is answered
// only when it is one, so two agreeing sides never loop.
void negotiate(TelnetClientState& s, std::uint8_t verb, std::uint8_t option, std::string& replies) {
  // For example, DO 31 with 80 by 24 known is about us and enabling: the answer is WILL 31,
  // followed by the window size. WILL 1 is about them, and the answer is DO 1.
  const bool about_us = verb == telnet::do_ || verb == telnet::dont;
  const bool enable = verb == telnet::do_ || verb == telnet::will;
  bool& on = about_us ? s.ours[option] : s.theirs[option];
  bool& refused = about_us ? s.refused_ours[option] : s.refused_theirs[option];
  const std::uint8_t yes = about_us ? telnet::will : telnet::do_;
  const std::uint8_t no = about_us ? telnet::wont : telnet::dont;
  if (!enable) {
    // Turning off what is already off gets no answer. The refused mark stays as it is, so DONT
    // followed by another DO does not earn a second refusal.
    if (on) add_command(replies, no, option);
    on = false;
    return;
  }
  if (!(about_us ? we_will(s, option) : they_may(option))) {
    if (!refused) add_command(replies, no, option);
    refused = true;
    return;
  }
  if (!on) {
    add_command(replies, yes, option);
    on = true;
    // The window is told as soon as we agree to tell it.
    if (about_us && option == telnet::opt_naws) replies += telnet_naws(s.columns, s.rows);
  }
}

// TERMINAL-TYPE SEND is the one request we answer.
void subneg_end(TelnetClientState& s, std::string& replies) {
  const TelnetParse& p = s.parse;
  // The length counts every byte received, not just those kept, so exactly 2 means the option and
  // SEND with nothing after them.
  if (p.subneg_length != 2 || p.subneg[0] != telnet::opt_ttype || p.subneg[1] != telnet::ttype_send) return;
  if (!s.ours[telnet::opt_ttype]) return;
  replies += static_cast<char>(iac);
  replies += static_cast<char>(telnet::sb);
  replies += static_cast<char>(telnet::opt_ttype);
  replies += static_cast<char>(telnet::ttype_is);
  replies += s.terminal_type;
  replies += static_cast<char>(iac);
  replies += static_cast<char>(telnet::se);
}

}  // namespace

int telnet_client_input(TelnetClientState& s, const std::uint8_t* in, int count, std::uint8_t* out,
                        std::string& replies) {
  int n = 0;
  // The parser's mode lives in the state, so a command split between two calls resumes where it
  // stopped. Each input byte yields at most one data byte, so n never overtakes the read position
  // when out is in.
  telnet_parse(
      s.parse, in, count, [&](std::uint8_t b) { out[n++] = b; },
      [&](std::uint8_t verb, std::uint8_t option) { negotiate(s, verb, option, replies); },
      [&] { subneg_end(s, replies); });
  return n;
}

std::string telnet_client_output(const TelnetClientState& s, const std::uint8_t* bytes, int count) {
  std::string wire;
  wire.reserve(static_cast<std::size_t>(count) + 4);
  const bool binary = s.ours[telnet::opt_binary];
  for (int i = 0; i < count; ++i) {
    wire += static_cast<char>(bytes[i]);
    if (bytes[i] == iac) wire += static_cast<char>(iac);
    // Until a DO BINARY has been agreed, 13 goes out as 13 0; afterwards it goes out alone. This
    // depends on our direction only, not on whether the board sends binary.
    if (bytes[i] == '\r' && !binary) wire += '\0';
  }
  return wire;
}

std::string telnet_naws(int columns, int rows) {
  std::string wire;
  wire += static_cast<char>(iac);
  wire += static_cast<char>(telnet::sb);
  wire += static_cast<char>(telnet::opt_naws);
  // Each value goes as two bytes, high byte first, so only its low 16 bits are sent. 80 by 24
  // gives 0 80 0 24 between the header and the closing IAC SE.
  for (int v : {columns, rows}) {
    for (int b : {(v >> 8) & 0xFF, v & 0xFF}) {
      wire += static_cast<char>(b);
      // A width of 255 becomes 0 255 255; a single 255 would be read as the start of a command
      // inside the subnegotiation.
      if (b == iac) wire += static_cast<char>(iac);
    }
  }
  wire += static_cast<char>(iac);
  wire += static_cast<char>(telnet::se);
  return wire;
}

}  // namespace machine
