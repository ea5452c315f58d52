// The serial hardware the interrupt driver programs (an 8250 UART at 3F8h or
// 2F8h, the 8259 controller at 20h/21h, interrupt vectors), the BIOS serial
// service, and the Linux lines behind COM1 and COM2.
//
// RINGDOOR_COM1 / RINGDOOR_COM2 name the line: a serial device such as
// /dev/ttyS0, "fd:N" (an inherited descriptor, usually a socket), "stdio", or
// "connect:HOST:PORT" (a TCP connection the door makes to a host that waits
// for it); a ",telnet" suffix adds telnet negotiation. An unset port has no
// line.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/core/line.h"

namespace machine {

// Opens a line from its setting text ("/dev/ttyS0", "fd:3", "stdio",
// "connect:127.0.0.1:5000", with an optional ",telnet"). Null with `error` set when it cannot be opened.
std::unique_ptr<Line> line_open(std::string_view setting, std::string* error);

// The line behind COM port n (0 = COM1, 1 = COM2), opened on first use from
// its setting; null when it cannot be opened.
Line* com_line(int port);
// Why the line behind port n could not be opened (empty when it was).
const std::string& com_line_error(int port);
// Binds a line to a COM port (tests, the test host).
void com_bind(int port, std::unique_ptr<Line> line);
// A line is set (RINGDOOR_COMn) or bound for port n. Nothing else names one:
// an unset port is never opened as a guess at a device.
bool com_configured(int port);

// From now on a SIGHUP (the caller's or the sysop's terminal hung up) or a
// SIGTERM (the host ending the node, a shutdown) reads as a lost carrier on
// every port, so the door still does its logoff bookkeeping instead of
// dying. A run with no caller (LOCAL) ends as the sysop's Q would.
void serial_watch_hangup();
// One of those signals has come: the door must end, with no carrier grace.
bool serial_hangup_seen();

// I/O ports: the UART registers at 3F8h-3FEh and 2F8h-2FEh, the interrupt
// controller at 20h and 21h. Other ports read 0xFF and ignore writes.
std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);

// Interrupt vectors and the interrupt flag. A UART interrupt raised while
// interrupts are enabled and its IRQ is unmasked runs its handler at the next
// safe point: enable_interrupts, port I/O, machine_yield.
using InterruptHandler = void (*)();
InterruptHandler get_vector(int number);
void set_vector(int number, InterruptHandler handler);
void disable_interrupts();
void enable_interrupts();
bool interrupts_enabled();
// Safe point: moves line bytes into the UARTs and runs pending interrupts.
// True when it took bytes off a line: they are news to the door, and the
// descriptor will not report them again.
bool service_interrupts();
// Appends the open lines to a poll() list: for input while the UART has room
// for it, for output while the UART holds bytes the line has not taken.
void serial_poll_fds(std::vector<pollfd>& fds);
// The longest a wait may sleep for the lines' sake (CTS held low, which no
// descriptor reports), -1 for no bound.
int serial_wait_bound_ms();

// While lent, the UART of `port` takes nothing from its line: a relay reads
// the caller's bytes itself. Output still goes through.
void serial_lend_input(int port, bool lent);

// BIOS serial service (int 14h). function 1 send `byte`, 2 receive, 3 status.
// Returns AH (line status) in the high byte and AL (modem status, or the
// received byte for function 2) in the low byte.
std::uint16_t bios_serial(int function, int port, std::uint8_t byte);

void serial_reset();

}  // namespace machine
