// Pieces shared by the serial files (line_*.cpp, uart.cpp, serial.cpp); not
// for use above machine/.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

#include "machine/serial.h"

namespace machine {

// The kinds of line line_open builds from a setting.
std::unique_ptr<Line> line_open_device(std::string_view path, std::string* error);
std::unique_ptr<Line> line_open_descriptor(int fd, std::string* error);
std::unique_ptr<Line> line_open_stdio(std::string* error);
std::unique_ptr<Line> line_telnet(std::unique_ptr<Line> inner);

// Raw input and output on a terminal, with speed and framing kept; `saved`
// gets the settings to restore. False when `fd` is no terminal.
bool tty_make_raw(int fd, bool device, termios* saved);

// write() that turns a reader gone away into EPIPE without SIGPIPE, for pipes.
long write_without_sigpipe(int fd, const void* bytes, std::size_t count);

// The line bound to `port` if it is open already (never opens one).
Line* serial_open_line(int port);

// UART side: back to power-on values, and buffers emptied when a port gets
// another line.
void uart_reset_all();
void uart_line_changed(int port);
// The UART has room for more input; a line it cannot take from is not
// polled, or a waiting door would wake at once for ever.
bool uart_wants_input(int port);

}  // namespace machine
