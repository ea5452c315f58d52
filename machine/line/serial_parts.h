// Pieces shared by the serial files (line_*.cpp, uart.cpp, serial.cpp); not
// for use above machine/.
#pragma once

#include <termios.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "machine/core/nonblocking_io.h"
#include "machine/line/serial.h"

namespace machine {

// The kinds of line line_open builds from a setting.
std::unique_ptr<Line> line_open_device(std::string_view path, std::string* error);
std::unique_ptr<Line> line_open_descriptor(int fd, std::string* error);
std::unique_ptr<Line> line_open_stdio(std::string* error);
// HOST:PORT: a TCP connection made now, within a few seconds.
std::unique_ptr<Line> line_open_handover(std::string_view address, std::string* error);
std::unique_ptr<Line> line_telnet(std::unique_ptr<Line> inner);
std::unique_ptr<Line> line_for_terminal(std::unique_ptr<Line> inner);

// What a line decorator owes the line under it (answers, the rest of a
// byte whose wire form went out in part): sent before any new byte. A
// caller who floods requests without reading the answers loses those past
// `limit` rather than growing our memory.
struct OwedBytes {
  std::string bytes;
};
inline constexpr std::size_t kOwedDroppedPast = 4096;
void owed_add(OwedBytes& owed, std::string_view bytes);
// True when nothing is owed any more.
bool owed_send(Line& inner, OwedBytes& owed);

// A line round another that changes the bytes between them (telnet, the
// caller's character set). All but the bytes passes through; a hang-up first
// sends what is owed.
class DecoratedLine : public Line {
 public:
  explicit DecoratedLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}
  bool carrier() override { return inner_->carrier(); }
  bool cts() override { return inner_->cts(); }
  void set_dtr(bool on) override {
    if (!on) owed_send(*inner_, owed_);
    inner_->set_dtr(on);
  }
  void set_rts(bool on) override { inner_->set_rts(on); }
  int poll_fd() const override { return inner_->poll_fd(); }
  int write_fd() const override { return inner_->write_fd(); }
  bool gathers_output() const override { return inner_->gathers_output(); }
  bool uses_stdio() const override { return inner_->uses_stdio(); }
  void set_end_probe(std::string_view bytes) override { inner_->set_end_probe(bytes); }
  Line& inner() { return *inner_; }

 protected:
  std::unique_ptr<Line> inner_;
  OwedBytes owed_;
};

// Writes `count` bytes to `inner` in their wire forms, which `wire_of(byte,
// wire)` appends in order; returns how many were taken. A byte whose form
// went out only in part counts as taken and the rest of it is owed.
template <class WireOf>
int write_wire_forms(Line& inner, OwedBytes& owed, const std::uint8_t* bytes, int count, WireOf wire_of) {
  if (count <= 0 || !owed_send(inner, owed)) return 0;
  std::string wire;
  wire.reserve(static_cast<std::size_t>(count) + 8);
  std::unique_ptr<std::size_t[]> ends;  // only when some form is longer than its byte
  for (int i = 0; i < count; ++i) {
    const std::size_t before = wire.size();
    wire_of(bytes[i], wire);
    if (!ends && wire.size() != before + 1) {
      ends.reset(new std::size_t[static_cast<std::size_t>(count)]);
      for (int j = 0; j < i; ++j) ends[static_cast<std::size_t>(j)] = static_cast<std::size_t>(j) + 1;
    }
    if (ends) ends[static_cast<std::size_t>(i)] = wire.size();
  }
  const int sent = inner.write(reinterpret_cast<const std::uint8_t*>(wire.data()), static_cast<int>(wire.size()));
  if (sent <= 0) return 0;
  const auto done = static_cast<std::size_t>(sent);
  if (!ends) return sent;
  int taken = 0;
  std::size_t start = 0;
  while (taken < count && start < done) {
    const std::size_t end = ends[static_cast<std::size_t>(taken)];
    // Never dropped, as answers may be: the caller would see half a character.
    if (end > done) owed.bytes += std::string_view(wire).substr(done, end - done);
    start = end;
    ++taken;
  }
  return taken;
}

// Raw input and output on a terminal, with speed and framing kept; `saved`
// gets the settings to restore. False when `fd` is no terminal.
bool tty_make_raw(int fd, bool device, termios* saved);

// The line bound to `port` if it is open already (never opens one).
Line* serial_open_line(int port);
// Puts `port`'s line (opened if need be) inside a decorator; the UART keeps
// what it holds. False when the port has no line.
bool serial_wrap_line(int port, std::unique_ptr<Line> (*wrap)(std::unique_ptr<Line>));

// The line inside `port`'s outermost decorator when `wrap` made it (the
// relay passes a board's bytes beneath the caller's character set); null
// otherwise.
Line* serial_line_under(int port, std::unique_ptr<Line> (*wrap)(std::unique_ptr<Line>));

// UART side: back to power-on values, and buffers emptied when a port gets
// another line.
void uart_reset_all();
void uart_line_changed(int port);
// The UART has room for more input; a line it cannot take from is not
// polled, or a waiting door would wake at once for ever.
bool uart_wants_input(int port);
// The UART holds bytes the line has not taken yet: the wait wakes for room.
bool uart_has_output(int port);

}  // namespace machine
