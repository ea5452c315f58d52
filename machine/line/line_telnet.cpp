// The telnet filter and the line wrapper that applies it to another line.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <cstring>

#include "machine/core/telnet.h"
#include "machine/line/caller_terminal.h"
#include "machine/line/serial.h"
#include "machine/line/serial_parts.h"

namespace machine {

namespace {

using telnet::iac;

bool we_offer(std::uint8_t option) {
  return option == telnet::opt_binary || option == telnet::opt_echo || option == telnet::opt_sga;
}

bool we_accept_theirs(std::uint8_t option) {
  return option == telnet::opt_binary || option == telnet::opt_ttype || option == telnet::opt_naws;
}

void add_reply(std::string& replies, std::uint8_t verb, std::uint8_t option) {
  replies += static_cast<char>(iac);
  replies += static_cast<char>(verb);
  replies += static_cast<char>(option);
}

// DO/DONT ask about our side, WILL/WONT about theirs. We agree to what we
// offered, refuse the rest once, and answer a change only when it is one.
void negotiate(TelnetState& s, std::uint8_t verb, std::uint8_t option, std::string& replies) {
  const bool about_us = verb == telnet::do_ || verb == telnet::dont;
  const bool enable = verb == telnet::do_ || verb == telnet::will;
  TelnetOption& state = about_us ? s.ours[option] : s.theirs[option];
  bool& refused = about_us ? s.refused_ours[option] : s.refused_theirs[option];
  const bool supported = about_us ? we_offer(option) : we_accept_theirs(option);
  const std::uint8_t yes = about_us ? telnet::will : telnet::do_;
  const std::uint8_t no = about_us ? telnet::wont : telnet::dont;
  if (enable) {
    if (!supported) {
      if (!refused) add_reply(replies, no, option);
      refused = true;
      return;
    }
    if (state == TelnetOption::off) add_reply(replies, yes, option);
    // A client that will tell its terminal type is asked for it once.
    if (!about_us && option == telnet::opt_ttype && state != TelnetOption::on) {
      replies += static_cast<char>(iac);
      replies += static_cast<char>(telnet::sb);
      replies += static_cast<char>(telnet::opt_ttype);
      replies += static_cast<char>(telnet::ttype_send);
      replies += static_cast<char>(iac);
      replies += static_cast<char>(telnet::se);
    }
    state = TelnetOption::on;
  } else {
    if (state == TelnetOption::on) add_reply(replies, no, option);
    state = TelnetOption::off;
  }
}

// A whole subnegotiation: the terminal type or the window size, from a
// client that agreed to tell them; anything else is dropped.
void subneg_end(TelnetState& s) {
  const TelnetParse& p = s.parse;
  const std::size_t n = std::min(static_cast<std::size_t>(p.subneg_length), p.subneg.size());
  if (n == 0) return;
  const std::uint8_t option = p.subneg[0];
  if (option == telnet::opt_ttype && s.theirs[option] == TelnetOption::on && n >= 2 &&
      p.subneg[1] == telnet::ttype_is && static_cast<std::size_t>(p.subneg_length) == n) {
    std::string type;
    for (std::size_t i = 2; i < n; ++i) {
      if (p.subneg[i] < 0x21 || p.subneg[i] > 0x7E) return;
      type += static_cast<char>(p.subneg[i]);
    }
    s.terminal_type = type;
  } else if (option == telnet::opt_naws && s.theirs[option] == TelnetOption::on && n == 5) {
    s.columns = p.subneg[1] << 8 | p.subneg[2];
    s.rows = p.subneg[3] << 8 | p.subneg[4];
  }
}

}  // namespace

std::string telnet_offer(TelnetState& state) {
  std::string offer;
  for (std::uint8_t option : {telnet::opt_echo, telnet::opt_sga, telnet::opt_binary}) {
    add_reply(offer, telnet::will, option);
    state.ours[option] = TelnetOption::asked;
  }
  for (std::uint8_t option : {telnet::opt_binary, telnet::opt_ttype, telnet::opt_naws}) {
    add_reply(offer, telnet::do_, option);
    state.theirs[option] = TelnetOption::asked;
  }
  return offer;
}

int telnet_input(TelnetState& s, const std::uint8_t* in, int count, std::uint8_t* out, std::string& replies) {
  int n = 0;
  // Enter arrives as CR NUL or CR LF; the door wants one CR.
  auto data = [&](std::uint8_t b) {
    if (s.after_cr) {
      s.after_cr = false;
      if (b == 0 || b == '\n') return;
    }
    out[n++] = b;
    s.after_cr = b == '\r';
  };
  telnet_parse(
      s.parse, in, count, data, [&](std::uint8_t verb, std::uint8_t option) { negotiate(s, verb, option, replies); },
      [&] { subneg_end(s); });
  return n;
}

std::string telnet_escape(const std::uint8_t* bytes, int count) {
  std::string wire;
  wire.reserve(static_cast<std::size_t>(count) + 8);
  for (int i = 0; i < count; ++i) {
    wire += static_cast<char>(bytes[i]);
    if (bytes[i] == iac) wire += static_cast<char>(iac);
  }
  return wire;
}

namespace {

// Telnet over another line. Answers and the second half of a doubled 255
// that did not fit are owed to the caller and go out before any new byte.
class TelnetLine final : public DecoratedLine {
 public:
  // A telnet line's probe at the end of input is its own NOP.
  void set_end_probe(std::string_view) override {}

  explicit TelnetLine(std::unique_ptr<Line> inner) : DecoratedLine(std::move(inner)) {
    const char nop[] = {static_cast<char>(iac), static_cast<char>(telnet::nop)};
    inner_->set_end_probe(std::string_view(nop, 2));
    owe(telnet_offer(state_));
    send_owed();
  }

  int read(std::uint8_t* buffer, int max) override {
    send_owed();
    int got = inner_->read(buffer, max);
    if (got <= 0) return 0;
    std::string replies;
    int n = telnet_input(state_, buffer, got, buffer, replies);
    owe(replies);
    send_owed();
    if (!state_.terminal_type.empty() && state_.terminal_type != caller_terminal.caller_terminal_type) {
      caller_terminal.caller_terminal_type = state_.terminal_type;
    }
    if (state_.columns > 0) caller_terminal.caller_columns = state_.columns;
    if (state_.rows > 0) caller_terminal.caller_rows = state_.rows;
    return n;
  }

  int write(const std::uint8_t* bytes, int count) override {
    // Most output holds no 255: it goes as it is.
    if (count > 0 && owed_.bytes.empty() && std::memchr(bytes, iac, static_cast<std::size_t>(count)) == nullptr) {
      const int sent = inner_->write(bytes, count);
      return sent > 0 ? sent : 0;
    }
    return write_wire_forms(*inner_, owed_, bytes, count, [](std::uint8_t b, std::string& wire) {
      wire += static_cast<char>(b);
      if (b == iac) wire += static_cast<char>(iac);
    });
  }

 private:
  void owe(const std::string& bytes) { owed_add(owed_, bytes); }
  bool send_owed() { return owed_send(*inner_, owed_); }

  TelnetState state_;
};

}  // namespace

void owed_add(OwedBytes& owed, std::string_view bytes) {
  if (owed.bytes.size() + bytes.size() <= kOwedDroppedPast) owed.bytes += bytes;
}

bool owed_send(Line& inner, OwedBytes& owed) {
  if (owed.bytes.empty()) return true;
  int n = inner.write(reinterpret_cast<const std::uint8_t*>(owed.bytes.data()), static_cast<int>(owed.bytes.size()));
  if (n > 0) owed.bytes.erase(0, static_cast<std::size_t>(n));
  return owed.bytes.empty();
}

std::unique_ptr<Line> line_telnet(std::unique_ptr<Line> inner) {
  return std::make_unique<TelnetLine>(std::move(inner));
}

}  // namespace machine
