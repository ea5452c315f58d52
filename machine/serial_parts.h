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

#include "machine/serial.h"

namespace machine {

// The kinds of line line_open builds from a setting.
std::unique_ptr<Line> line_open_device(std::string_view path, std::string* error);
std::unique_ptr<Line> line_open_descriptor(int fd, std::string* error);
std::unique_ptr<Line> line_open_stdio(std::string* error);
// HOST:PORT: a TCP connection made now, within a few seconds.
std::unique_ptr<Line> line_open_connect(std::string_view address, std::string* error);
std::unique_ptr<Line> line_telnet(std::unique_ptr<Line> inner);

// Raw input and output on a terminal, with speed and framing kept; `saved`
// gets the settings to restore. False when `fd` is no terminal.
bool tty_make_raw(int fd, bool device, termios* saved);

// write() that turns a reader gone away into EPIPE without SIGPIPE, for pipes.
long write_without_sigpipe(int fd, const void* bytes, std::size_t count);

// What a non-blocking descriptor has for us now, through `read_once`
// (buffer, max) -> bytes or -1 with errno: 0 when nothing waits. End of file
// or a failure other than "try again" sets `gone`.
template <class ReadOnce>
int read_waiting(std::uint8_t* buffer, int max, bool& gone, ReadOnce read_once) {
  for (;;) {
    long n = read_once(buffer, static_cast<std::size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) gone = true;
    return 0;
  }
}

// As many of `bytes` as a non-blocking descriptor takes now, through
// `write_once` (bytes, count) -> written or -1 with errno. A failure other
// than "try again" sets `gone`.
template <class WriteOnce>
int write_what_fits(const std::uint8_t* bytes, int count, bool& gone, WriteOnce write_once) {
  int total = 0;
  while (total < count) {
    long n = write_once(bytes + total, static_cast<std::size_t>(count - total));
    if (n > 0) {
      total += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone = true;
    break;
  }
  return total;
}

// The line bound to `port` if it is open already (never opens one).
Line* serial_open_line(int port);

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
