// The telnet client filter.
#include "machine/net/telnet_client.h"

#include <cstring>

namespace machine {

namespace {

using telnet::iac;

void add_command(std::string& replies, std::uint8_t verb, std::uint8_t option) {
  replies += static_cast<char>(iac);
  replies += static_cast<char>(verb);
  replies += static_cast<char>(option);
}

// The terminal type and window size must be set in the state before the board's DO arrives: the
// choice is made at that moment, and filling them in later does not by itself turn a refused
// option on.
bool we_will(const TelnetClientState& s, std::uint8_t option) {
  if (option == telnet::opt_binary || option == telnet::opt_sga) return true;
  if (option == telnet::opt_ttype) return !s.terminal_type.empty();
  if (option == telnet::opt_naws) return s.columns > 0 && s.rows > 0;
  return false;
}

bool they_may(std::uint8_t option) {
  return option == telnet::opt_binary || option == telnet::opt_echo || option == telnet::opt_sga;
}

// DO/DONT ask about our side, WILL/WONT about theirs. Only a request that
// would change an option is answered (RFC 1143): a refusal keeps it off, an
// agreement turns it on, a WONT/DONT of one that is on turns it off.
void negotiate(TelnetClientState& s, std::uint8_t verb, std::uint8_t option) {
  const bool about_us = verb == telnet::do_ || verb == telnet::dont;
  const bool enable = verb == telnet::do_ || verb == telnet::will;
  bool& on = about_us ? s.ours[option] : s.theirs[option];
  bool& tell = about_us ? s.tell_ours[option] : s.tell_theirs[option];
  // This is what stops an endless exchange: a board confirming what we just answered asks for the
  // state already held, so nothing more is owed.
  if (enable == on) return;
  if (enable)
    on = about_us ? we_will(s, option) : they_may(option);
  else
    on = false;
  // Set for a refusal too, where `on` stayed false: a DO for an option we lack leaves ours false
  // and is later answered WONT.
  tell = true;
  s.owes = true;
}

// TERMINAL-TYPE SEND is the one request we answer.
void subneg_end(TelnetClientState& s) {
  const TelnetParse& p = s.parse;
  if (p.subneg_length != 2 || p.subneg[0] != telnet::opt_ttype || p.subneg[1] != telnet::ttype_send) return;
  // A SEND counts only while the option is on. Our WILL may still be owed then, but
  // telnet_client_answers writes the option answers first, so the board sees WILL before IS.
  if (!s.ours[telnet::opt_ttype]) return;
  s.tell_terminal_type = true;
  s.owes = true;
}

}  // namespace

int telnet_client_input(TelnetClientState& s, const std::uint8_t* in, int count, std::uint8_t* out) {
  int n = 0;
  // Runs of data between commands are moved whole.
  while (count > 0 && s.parse.mode == TelnetParse::Mode::data) {
    const auto* found = static_cast<const std::uint8_t*>(std::memchr(in, iac, static_cast<std::size_t>(count)));
    const int run = found != nullptr ? static_cast<int>(found - in) : count;
    // The next byte is a command's IAC, so the parser takes over for the rest of this input.
    if (run == 0) break;
    // memmove, not memcpy, because `out` may be `in` and the ranges then overlap once a command
    // has been taken out.
    std::memmove(out + n, in, static_cast<std::size_t>(run));
    n += run;
    in += run;
    count -= run;
  }
  if (count == 0) return n;
  telnet_parse(
      s.parse, in, count, [&](std::uint8_t b) { out[n++] = b; },
      [&](std::uint8_t verb, std::uint8_t option) { negotiate(s, verb, option); }, [&] { subneg_end(s); });
  return n;
}

void telnet_client_answers(TelnetClientState& s, std::string& replies) {
  if (!s.owes) return;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int i = 0; i < 256; ++i) {
    const auto option = static_cast<std::uint8_t>(i);
    if (s.tell_ours[option]) {
      // The verb comes from the state as it is now, so a DO followed by a DONT before this call
      // yields a single WONT.
      add_command(replies, s.ours[option] ? telnet::will : telnet::wont, option);
      // The window is told as soon as we agree to tell it.
      if (option == telnet::opt_naws && s.ours[option]) replies += telnet_naws(s.columns, s.rows);
    }
    if (s.tell_theirs[option]) add_command(replies, s.theirs[option] ? telnet::do_ : telnet::dont, option);
  }
  s.tell_ours = {};
  s.tell_theirs = {};
  // Checked again because a DONT may have followed the SEND; the request is then dropped, its flag
  // cleared below all the same.
  if (s.tell_terminal_type && s.ours[telnet::opt_ttype]) {
    replies += static_cast<char>(iac);
    replies += static_cast<char>(telnet::sb);
    replies += static_cast<char>(telnet::opt_ttype);
    replies += static_cast<char>(telnet::ttype_is);
    replies += s.terminal_type;
    replies += static_cast<char>(iac);
    replies += static_cast<char>(telnet::se);
  }
  s.tell_terminal_type = false;
  s.owes = false;
}

std::string telnet_client_output(const TelnetClientState& s, const std::uint8_t* bytes, int count) {
  std::string wire;
  wire.reserve(static_cast<std::size_t>(count) + 4);
  // Our own direction decides here; whether the board sends binary has no bearing on it.
  const bool binary = s.ours[telnet::opt_binary];
  for (int i = 0; i < count; ++i) {
    wire += static_cast<char>(bytes[i]);
    if (bytes[i] == iac) wire += static_cast<char>(iac);
    if (bytes[i] == '\r' && !binary) wire += '\0';
  }
  return wire;
}

std::string telnet_naws(int columns, int rows) {
  std::string wire;
  wire += static_cast<char>(iac);
  wire += static_cast<char>(telnet::sb);
  wire += static_cast<char>(telnet::opt_naws);
  for (int v : {columns, rows}) {
    // High byte first: 80 columns go out as 0 80, and 255 as 0 255 255.
    for (int b : {(v >> 8) & 0xFF, v & 0xFF}) {
      wire += static_cast<char>(b);
      if (b == iac) wire += static_cast<char>(iac);
    }
  }
  wire += static_cast<char>(iac);
  wire += static_cast<char>(telnet::se);
  return wire;
}

}  // namespace machine
