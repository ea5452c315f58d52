// Stand-in for the serial driver until it is written: bytes go straight to
// and from the line bound to the port, with no rings and no interrupts.
#include "doorkit/comm/serial_port.h"

#include "doorkit/console/output.h"
#include "doorkit/host/pcboard_sys.h"
#include "machine/serial.h"

namespace kit {
bool bios_comm = true;
bool local_echo = true;
std::int16_t com_port = 0;
std::uint8_t pause_char = 19;
bool output_paused = false;
bool ignore_cts = false;
bool seven_bit = false;
bool tx_busy = false;
char comm_method = ' ';

namespace {
machine::Line* line() { return local_connect || com_port < 0 ? nullptr : machine::com_line(com_port); }
}  // namespace

void com_open() {
  if (local_connect) com_port = -1;
  if (auto* l = line()) { l->set_dtr(true); l->set_rts(true); }
}
void com_close() { bios_comm = true; }
void com_send(std::string_view text) {
  pause_char = 19;
  if (auto* l = line()) l->write(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
}
namespace {
int peeked = -1;
}
bool com_data_ready() {
  if (peeked >= 0) return true;
  auto* l = line();
  std::uint8_t b;
  if (l && l->read(&b, 1) == 1) { peeked = b; return true; }
  return false;
}
std::uint8_t com_receive() {
  if (!com_data_ready()) return 227;
  auto b = static_cast<std::uint8_t>(peeked);
  peeked = -1;
  return b;
}
bool com_carrier() { auto* l = line(); return l == nullptr || l->carrier(); }
void com_drain() {}
void com_throttle() {}
void com_lower_dtr() { if (auto* l = line()) l->set_dtr(false); }
void com_raise_dtr() { if (auto* l = line()) { l->set_dtr(true); l->set_rts(true); } }
void abort_output() { line_counter = 2000; type_ahead = "\r"; }
int com_queued() { return 0; }
void serial_port_reset() {
  bios_comm = local_echo = true; com_port = 0; pause_char = 19;
  output_paused = ignore_cts = seven_bit = tx_busy = false; comm_method = ' '; peeked = -1;
}
}  // namespace kit
