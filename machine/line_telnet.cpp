// The telnet filter and the line wrapper that applies it to another line.
#include <string>
#include <utility>

#include "machine/serial.h"
#include "machine/serial_parts.h"
#include "machine/telnet.h"

namespace machine {

namespace {

using telnet::iac;

// Strips telnet commands from a caller's input, answers option requests, and doubles 255 bytes on
// the way out. TelnetLine puts this round another line: its constructor queues the opening offer,
// read runs the bytes through telnet_input, and write hands them on in wire form. TelnetState
// carries the parser's mode and the option states from one read to the next, so a command may be
// split anywhere. Answers gather in OwedBytes and must leave before new data, or they would land
// in the middle of a doubled 255.
bool we_offer(std::uint8_t option) {
  return option == telnet::opt_binary || option == telnet::opt_echo || option == telnet::opt_sga;
}

bool we_accept_theirs(std::uint8_t option) { return option == telnet::opt_binary; }

void add_reply(std::string& replies, std::uint8_t verb, std::uint8_t option) {
  replies += static_cast<char>(iac);
  replies += static_cast<char>(verb);
  replies += static_cast<char>(option);
}

// DO/DONT ask about our side, WILL/WONT about theirs. We agree to what we
// offered, refuse the rest once, and answer a change only when it is one.
void negotiate(TelnetState& s, std::uint8_t verb, std::uint8_t option, std::string& replies) {
  // The verb picks the table: DO and DONT concern our options, WILL and WONT the caller's. A DO
  // for an option we do not offer gets one WONT; repeats get silence.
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
    // From asked the option turns on silently, since the request is the answer to our own offer.
    // Replying again could set two ends answering each other for ever.
    if (state == TelnetOption::off) add_reply(replies, yes, option);
    state = TelnetOption::on;
  } else {
    // A refusal of something only asked for needs no reply; only an option that was on is
    // confirmed as off.
    if (state == TelnetOption::on) add_reply(replies, no, option);
    state = TelnetOption::off;
  }
}

// The byte after IAC.
void command_byte(TelnetState& s, std::uint8_t b) {
  if (b >= telnet::will && b <= telnet::dont) {
    s.verb = b;
    s.mode = TelnetState::Mode::option;
  } else if (b == telnet::sb) {
    s.subneg_length = 0;
    s.mode = TelnetState::Mode::subneg;
  } else {
    s.mode = TelnetState::Mode::data;  // NOP, GA, AYT, BRK ... carry nothing for us
  }
}

void subneg_byte(TelnetState& s) {
  // The limit ends a subnegotiation whose SE never comes; without it all later input would be
  // swallowed. What follows the limit is read as data.
  if (++s.subneg_length >= telnet::subnegotiation_limit) s.mode = TelnetState::Mode::data;
}

}  // namespace

std::string telnet_offer(TelnetState& state) {
  std::string offer;
  for (std::uint8_t option : {telnet::opt_echo, telnet::opt_sga, telnet::opt_binary}) {
    add_reply(offer, telnet::will, option);
    // Recorded as asked, so that negotiate takes the caller's DO as agreement and does not send
    // WILL a second time.
    state.ours[option] = TelnetOption::asked;
  }
  add_reply(offer, telnet::do_, telnet::opt_binary);
  state.theirs[telnet::opt_binary] = TelnetOption::asked;
  return offer;
}

// `out` may be the same buffer as `in`: each input byte yields at most one output byte, and it is
// read before anything is stored, so writing never overtakes reading. Returns the number of data
// bytes, which is 0 when only commands came.
int telnet_input(TelnetState& s, const std::uint8_t* in, int count, std::uint8_t* out,
                 std::string& replies) {
  using Mode = TelnetState::Mode;
  int n = 0;
  // Enter arrives as CR NUL or CR LF; the door wants one CR.
  auto data = [&](std::uint8_t b) {
    // The flag lives in the state because the pair may be split between two reads. CR LF A comes
    // out as CR A, while CR CR keeps both.
    if (s.after_cr) {
      s.after_cr = false;
      if (b == 0 || b == '\n') return;
    }
    out[n++] = b;
    s.after_cr = b == '\r';
  };
  for (int i = 0; i < count; ++i) {
    const std::uint8_t b = in[i];
    switch (s.mode) {
      case Mode::data:
        if (b == iac)
          s.mode = Mode::command;
        else
          data(b);
        break;
      case Mode::command:
        // A doubled 255 stands for one data byte of 255; anything else after IAC is a command.
        if (b == iac) {
          s.mode = Mode::data;
          data(iac);
        } else {
          command_byte(s, b);
        }
        break;
      case Mode::option:
        negotiate(s, s.verb, b, replies);
        s.mode = Mode::data;
        break;
      case Mode::subneg:
        if (b == iac)
          s.mode = Mode::subneg_iac;
        else
          subneg_byte(s);
        break;
      case Mode::subneg_iac:
        if (b == telnet::se) {
          s.mode = Mode::data;
        } else if (b == iac) {
          // A doubled 255 inside a subnegotiation is content, not its end, and counts once towards
          // the limit.
          s.mode = Mode::subneg;
          subneg_byte(s);
        } else {
          command_byte(s, b);  // a client that forgot SE: take the next command
        }
        break;
    }
  }
  return n;
}

std::string telnet_escape(const std::uint8_t* bytes, int count) {
  std::string wire;
  wire.reserve(static_cast<std::size_t>(count) + 8);
  for (int i = 0; i < count; ++i) {
    wire += static_cast<char>(bytes[i]);
    // The receiver would take a single 255 for the start of a command: 65 255 66 goes out as 65
    // 255 255 66.
    if (bytes[i] == iac) wire += static_cast<char>(iac);
  }
  return wire;
}

namespace {

// Telnet over another line. Answers and the second half of a doubled 255
// that did not fit are owed to the caller and go out before any new byte.
class TelnetLine final : public Line {
 public:
  explicit TelnetLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {
    // The offer goes through the owed bytes, so what the line does not take now is tried again at
    // the next read or write.
    owe(telnet_offer(state_));
    send_owed();
  }

  int read(std::uint8_t* buffer, int max) override {
    send_owed();
    int got = inner_->read(buffer, max);
    // An error and an empty line both read as 0 here; a caller tells a hang-up by carrier().
    if (got <= 0) return 0;
    std::string replies;
    int n = telnet_input(state_, buffer, got, buffer, replies);
    owe(replies);
    send_owed();
    return n;
  }

  int write(const std::uint8_t* bytes, int count) override {
    // Returns bytes of the door's, not of the wire. For 65 255 66 the wire holds four bytes; if
    // the line takes two, the result is 2 and the second 255 is owed.
    return write_wire_forms(*inner_, owed_, bytes, count, [](std::uint8_t b, std::string& wire) {
      wire += static_cast<char>(b);
      if (b == iac) wire += static_cast<char>(iac);
    });
  }

  bool carrier() override { return inner_->carrier(); }
  bool cts() override { return inner_->cts(); }
  void set_dtr(bool on) override {
    // Last chance for owed bytes, tried once: after the drop the caller may be gone.
    if (!on) send_owed();
    inner_->set_dtr(on);
  }
  void set_rts(bool on) override { inner_->set_rts(on); }
  int poll_fd() const override { return inner_->poll_fd(); }
  int write_fd() const override { return inner_->write_fd(); }
  bool gathers_output() const override { return inner_->gathers_output(); }
  bool uses_stdio() const override { return inner_->uses_stdio(); }

 private:
  void owe(const std::string& bytes) { owed_add(owed_, bytes); }
  bool send_owed() { return owed_send(*inner_, owed_); }

  std::unique_ptr<Line> inner_;
  TelnetState state_;
  OwedBytes owed_;
};

}  // namespace

void owed_add(OwedBytes& owed, std::string_view bytes) {
  // Added whole or not at all, so the limit never cuts a three-byte answer in half.
  if (owed.bytes.size() + bytes.size() <= owed_limit) owed.bytes += bytes;
}

bool owed_send(Line& inner, OwedBytes& owed) {
  if (owed.bytes.empty()) return true;
  int n = inner.write(reinterpret_cast<const std::uint8_t*>(owed.bytes.data()),
                      static_cast<int>(owed.bytes.size()));
  // Only what the line took is removed; the rest keeps its order for the next try. Nothing taken,
  // or an error, leaves all of it owed.
  if (n > 0) owed.bytes.erase(0, static_cast<std::size_t>(n));
  return owed.bytes.empty();
}

std::unique_ptr<Line> line_telnet(std::unique_ptr<Line> inner) {
  return std::make_unique<TelnetLine>(std::move(inner));
}

}  // namespace machine
