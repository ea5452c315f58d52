// The serial port: the interrupt driver over the UART, or the BIOS service.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

// The port's settings and flags the rest of the kit reads, with their start values.
struct CommState {
  bool bios_comm = true;
  bool local_echo = true;
  std::int16_t com_port = 0;
  std::uint8_t pause_char = 19;
  bool output_paused = false;
  bool ignore_cts = false;
  bool seven_bit = false;
  bool tx_busy = false;
  char comm_method = ' ';
};
extern CommState comm;

void com_open();
void com_close();
void com_send(std::string_view text);
bool com_data_ready();
std::uint8_t com_receive();
bool com_carrier();
void com_drain();
void com_throttle();
void com_lower_dtr();
void com_raise_dtr();
void abort_output();

// Bytes queued for the caller (the transmit count).
int com_queued();
// Output was thrown away for a caller who is leaving and does not read.
bool com_output_abandoned();

void serial_port_reset();

}  // namespace kit
