// The serial port: the interrupt driver over the UART, or the BIOS service.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

extern bool& bios_comm;
extern bool& local_echo;
extern std::int16_t& com_port;
extern std::uint8_t& pause_char;
extern bool& output_paused;
extern bool& ignore_cts;
extern bool& seven_bit;
extern bool& tx_busy;
extern char& comm_method;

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
