// The PC's serial ports as the data sheets give them: the 8250 UART's
// registers and bits, where COM1 and COM2 sit, and the 8259 interrupt
// controller. The door kit's driver programs them, uart.cpp plays them.
#pragma once

#include <cstdint>

namespace machine {

// Where a COM port sits: its UART's base I/O port, its IRQ line and the
// interrupt vector that line raises.
struct ComWiring {
  std::uint16_t base;
  int irq;
  int vector;
};
constexpr int com_port_count = 2;
constexpr ComWiring com_wiring[com_port_count] = {{0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}};

// 8250 registers, as offsets from the base. With LCR's DLAB set, offsets 0
// and 1 are the divisor latch instead.
constexpr int uart_rbr = 0;  // receive buffer (read)
constexpr int uart_thr = 0;  // transmit holding (write)
constexpr int uart_dll = 0;  // divisor latch, low byte
constexpr int uart_ier = 1;  // interrupt enable
constexpr int uart_dlm = 1;  // divisor latch, high byte
constexpr int uart_iir = 2;  // interrupt identification (read)
constexpr int uart_fcr = 2;  // FIFO control (write; no FIFO on the 8250)
constexpr int uart_lcr = 3;  // line control
constexpr int uart_mcr = 4;  // modem control
constexpr int uart_lsr = 5;  // line status
constexpr int uart_msr = 6;  // modem status
constexpr int uart_scr = 7;  // scratch
constexpr int uart_register_count = 8;

// Interrupt enable.
constexpr std::uint8_t ier_rx = 0x01;   // received data available
constexpr std::uint8_t ier_thr = 0x02;  // transmit holding register empty
constexpr std::uint8_t ier_mask = 0x0F;

// Interrupt identification: bit 0 clear while a cause is pending, the cause
// in bits 1-2.
constexpr std::uint8_t iir_none = 0x01;
constexpr std::uint8_t iir_cause = 0x06;
constexpr std::uint8_t iir_thr = 0x02;
constexpr std::uint8_t iir_rx = 0x04;

// Line control.
constexpr std::uint8_t lcr_8n1 = 0x03;
constexpr std::uint8_t lcr_dlab = 0x80;

// Modem control.
constexpr std::uint8_t mcr_dtr = 0x01;
constexpr std::uint8_t mcr_rts = 0x02;
constexpr std::uint8_t mcr_out2 = 0x08;  // gates the UART's interrupt onto the bus
constexpr std::uint8_t mcr_mask = 0x1F;

// Line status.
constexpr std::uint8_t lsr_data_ready = 0x01;
constexpr std::uint8_t lsr_error_bits = 0x1E;  // overrun, parity, framing, break
constexpr std::uint8_t lsr_thr_empty = 0x20;
constexpr std::uint8_t lsr_tx_empty = 0x40;

// Modem status.
constexpr std::uint8_t msr_cts = 0x10;
constexpr std::uint8_t msr_dcd = 0x80;

// The 8259: its command and data (mask) ports, and the end-of-interrupt
// commands, plain (the highest in service) or for one IRQ (OR its number).
constexpr std::uint16_t pic_command = 0x20;
constexpr std::uint16_t pic_data = 0x21;
constexpr std::uint8_t pic_eoi = 0x20;
constexpr std::uint8_t pic_specific_eoi = 0x60;
// An IRQ's bit in the mask and in-service registers.
constexpr std::uint8_t pic_irq_bit(int irq) { return static_cast<std::uint8_t>(1 << irq); }

// BIOS serial service (int 14h): the status bit of a call that timed out.
constexpr std::uint8_t bios_serial_timeout = 0x80;

}  // namespace machine
