// The 8250 UARTs of COM1 and COM2, the 8259 interrupt controller, the
// interrupt vectors and flag, and the BIOS serial service over the same UART
// state. Interrupts run on the main thread, only at safe points.
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "machine/core/wait.h"
#include "machine/line/pc_ports.h"
#include "machine/line/serial.h"
#include "machine/line/serial_parts.h"

namespace machine {

namespace {

constexpr int kPortCount = com_port_count;
// Received bytes held between the line and the receive buffer register.
constexpr int kRxCapacity = 256;
// Transmitted bytes not yet taken by the line. The holding register reads
// empty while there is room, so the driver's interrupt can move a burst that
// leaves in one write.
constexpr int kTxCapacity = 1024;
// Safe points deliver at most this many interrupts, so a handler that never
// clears its cause cannot hold the program.
constexpr int kDeliveriesPerSafePoint = 64;
// Bounded waits: the BIOS send for room on a line that is not taking bytes,
// the BIOS receive for a byte, and a hang-up for queued output to leave.
constexpr int kBiosSendWaitMs = 3000;
constexpr int kBiosReceiveWaitMs = 50;
constexpr int kDtrDropWaitMs = 2000;
constexpr int kCtsRecheckMs = 10;

struct Uart {
  std::uint8_t ier = 0;
  std::uint8_t lcr = lcr_8n1;
  std::uint8_t mcr = mcr_dtr | mcr_rts;  // as a host leaves a port with a caller on it
  std::uint8_t scr = 0;
  std::uint8_t dll = 12;  // 9600 bps; never used, kept for the divisor latch
  std::uint8_t dlm = 0;
  std::uint8_t rbr = 0;
  bool rbr_full = false;
  bool thr_pending = false;  // the "holding register empty" interrupt is owed
  std::array<std::uint8_t, kRxCapacity> rx{};
  int rx_head = 0;
  int rx_count = 0;
  std::array<std::uint8_t, kTxCapacity> tx{};
  int tx_count = 0;
  std::uint8_t msr = 0;  // modem status as first read in a handler run
  bool msr_latched = false;
  bool send_timed_out = false;  // the last BIOS send found no room in time
  bool cts_low = false;         // the line's CTS read low when last asked
  bool input_lent = false;      // a relay reads the line itself
};

// Timer, keyboard and cascade open; the serial IRQs closed.
constexpr std::uint8_t kPicMaskAtStart = 0xB8;

// The PC's serial side: the 8250s, the vectors, the 8259 and the CPU's flag.
struct SerialPc {
  Uart uarts[kPortCount];
  std::array<InterruptHandler, 256> vectors{};
  bool interrupt_flag = true;
  std::uint8_t pic_mask = kPicMaskAtStart;
  std::uint8_t pic_in_service = 0;
  int handler_depth = 0;
};
SerialPc pc;

// UART index and register offset of an I/O port, -1 for none.
int uart_of(std::uint16_t port, int* reg) {
  for (int p = 0; p < kPortCount; ++p) {
    if (port >= com_wiring[p].base && port < com_wiring[p].base + uart_register_count) {
      *reg = port - com_wiring[p].base;
      return p;
    }
  }
  return -1;
}

void pause_ms(int ms) {
  timespec t{0, static_cast<long>(ms) * 1000 * 1000};
  nanosleep(&t, nullptr);
}

bool thr_room(const Uart& u) { return u.tx_count < kTxCapacity; }

std::uint8_t line_status(const Uart& u) {
  std::uint8_t v = 0;
  if (u.rbr_full) v |= lsr_data_ready;
  if (thr_room(u)) v |= lsr_thr_empty;
  if (u.tx_count == 0) v |= lsr_tx_empty;
  return v;
}

std::uint8_t line_modem_status(int p) {
  Line* line = com_line(p);
  if (line == nullptr) return 0;
  std::uint8_t v = 0;
  if (line->cts()) v |= msr_cts;
  if (line->carrier() && !serial_hangup_seen()) v |= msr_dcd;
  pc.uarts[p].cts_low = (v & msr_cts) == 0;
  return v;
}

// The driver reads the modem status for every byte it sends. Within one run
// of a handler (microseconds) the line is asked once: asking a socket costs a
// system call, more than the byte. The main line always asks afresh.
std::uint8_t modem_status(int p) {
  Uart& u = pc.uarts[p];
  if (pc.handler_depth == 0) return line_modem_status(p);
  if (!u.msr_latched) {
    u.msr = line_modem_status(p);
    u.msr_latched = true;
  }
  return u.msr;
}

void rx_load(Uart& u) {
  if (u.rbr_full || u.rx_count == 0) return;
  u.rbr = u.rx[static_cast<std::size_t>(u.rx_head)];
  u.rx_head = (u.rx_head + 1) % kRxCapacity;
  --u.rx_count;
  u.rbr_full = true;
}

std::uint8_t rbr_take(Uart& u) {
  std::uint8_t v = u.rbr;
  if (u.rbr_full) {
    u.rbr_full = false;
    rx_load(u);
  }
  return v;
}

// Takes what the line has for us, as far as the buffer holds; true when
// that was anything.
bool uart_pull(int p) {
  Uart& u = pc.uarts[p];
  Line* line = serial_open_line(p);
  if (line == nullptr || u.input_lent) return false;
  rx_load(u);
  bool took = false;
  while (u.rx_count < kRxCapacity) {
    const int tail = (u.rx_head + u.rx_count) % kRxCapacity;
    const int chunk = std::min(kRxCapacity - u.rx_count, kRxCapacity - tail);
    int n = line->read(&u.rx[static_cast<std::size_t>(tail)], chunk);
    if (n <= 0) break;
    took = true;
    u.rx_count += std::min(n, chunk);
    rx_load(u);
    if (n < chunk) break;
  }
  return took;
}

// Hands the transmit buffer to the line. Bytes for a caller who is gone go
// nowhere, as they would into a modem without carrier; otherwise what the line
// refuses waits here for the next try.
void uart_flush(int p) {
  Uart& u = pc.uarts[p];
  if (u.tx_count == 0) return;
  const bool was_full = !thr_room(u);
  Line* line = serial_open_line(p);
  int n = u.tx_count;
  if (line != nullptr) {
    n = std::max(0, std::min(line->write(u.tx.data(), u.tx_count), u.tx_count));
    if (n < u.tx_count && !line->carrier()) n = u.tx_count;
  }
  std::memmove(u.tx.data(), u.tx.data() + n, static_cast<std::size_t>(u.tx_count - n));
  u.tx_count -= n;
  if (was_full && thr_room(u)) u.thr_pending = true;
}

// Output leaves in whole lines: at a line's end, when the buffer is full, or
// when the program waits (service_interrupts), unless the line takes bytes as
// they come.
bool line_ends(int p, std::uint8_t sent) {
  if (sent == '\n' || !thr_room(pc.uarts[p])) return true;
  Line* line = serial_open_line(p);
  return line == nullptr || !line->gathers_output();
}

// Flushes until the line has taken everything or `ms` have passed.
void uart_flush_wait(int p, int ms) {
  for (int waited = 0;; waited += 2) {
    uart_flush(p);
    if (pc.uarts[p].tx_count == 0 || waited >= ms) return;
    pause_ms(2);
  }
}

bool cause_pending(const Uart& u) {
  return ((u.ier & ier_rx) && u.rbr_full) || ((u.ier & ier_thr) && u.thr_pending && thr_room(u));
}

bool deliverable(int p) {
  const Uart& u = pc.uarts[p];
  const int irq = com_wiring[p].irq;
  const int at_or_above = (2 << irq) - 1;  // this IRQ and those of higher priority
  return (u.mcr & mcr_out2) && !(pc.pic_mask & pic_irq_bit(irq)) && !(pc.pic_in_service & at_or_above) &&
         cause_pending(u) && pc.vectors[static_cast<std::size_t>(com_wiring[p].vector)] != nullptr;
}

// Runs the port's handler as the processor would: in service at the
// controller, interrupts off until the handler returns.
void deliver(int p) {
  struct Frame {
    explicit Frame(int irq) {
      ++pc.handler_depth;
      pc.pic_in_service = static_cast<std::uint8_t>(pc.pic_in_service | pic_irq_bit(irq));
      pc.interrupt_flag = false;
    }
    ~Frame() {
      pc.interrupt_flag = true;  // the return from interrupt restores the flag
      --pc.handler_depth;
    }
  };
  pc.uarts[p].msr_latched = false;
  {
    Frame frame(com_wiring[p].irq);
    pc.vectors[static_cast<std::size_t>(com_wiring[p].vector)]();
  }
}

void deliver_pending() {
  if (!pc.interrupt_flag || pc.handler_depth > 0) return;
  for (int k = 0; k < kDeliveriesPerSafePoint; ++k) {
    int pick = -1;
    for (int p : {1, 0})  // IRQ 3 before IRQ 4
      if (pick < 0 && deliverable(p)) pick = p;
    if (pick < 0) return;
    deliver(pick);
  }
}

std::uint8_t identify(Uart& u) {
  if ((u.ier & ier_rx) && u.rbr_full) return iir_rx;
  if ((u.ier & ier_thr) && u.thr_pending && thr_room(u)) {
    u.thr_pending = false;  // reading the cause clears it, as on the 8250
    return iir_thr;
  }
  return iir_none;
}

void thr_write(int p, std::uint8_t value) {
  Uart& u = pc.uarts[p];
  Line* line = com_line(p);
  u.thr_pending = false;
  if (line == nullptr) {
    u.thr_pending = true;  // no line: the byte goes nowhere at once
    return;
  }
  if (!thr_room(u)) uart_flush(p);
  if (!thr_room(u)) return;  // written over a full register: lost, as on the chip
  u.tx[static_cast<std::size_t>(u.tx_count++)] = value;
  if (line_ends(p, value)) uart_flush(p);
  if (thr_room(u)) u.thr_pending = true;
}

void mcr_write(int p, std::uint8_t value) {
  Uart& u = pc.uarts[p];
  const std::uint8_t changed = (u.mcr ^ value) & (mcr_dtr | mcr_rts);
  u.mcr = value & mcr_mask;
  if (changed == 0) return;
  Line* line = com_line(p);
  if (line == nullptr) return;
  if (changed & mcr_dtr) {
    if (!(value & mcr_dtr)) uart_flush_wait(p, kDtrDropWaitMs);  // goodbye text first
    line->set_dtr((value & mcr_dtr) != 0);
  }
  if (changed & mcr_rts) line->set_rts((value & mcr_rts) != 0);
}

std::uint8_t uart_read_register(int p, int reg) {
  Uart& u = pc.uarts[p];
  const bool dlab = (u.lcr & lcr_dlab) != 0;
  switch (reg) {
    case uart_rbr: return dlab ? u.dll : rbr_take(u);
    case uart_ier: return dlab ? u.dlm : u.ier;
    case uart_iir: return identify(u);
    case uart_lcr: return u.lcr;
    case uart_mcr: return u.mcr;
    case uart_lsr: return line_status(u);
    case uart_msr: return modem_status(p);
    default: return u.scr;
  }
}

void uart_write_register(int p, int reg, std::uint8_t value) {
  Uart& u = pc.uarts[p];
  const bool dlab = (u.lcr & lcr_dlab) != 0;
  switch (reg) {
    case uart_thr:
      if (dlab)
        u.dll = value;
      else
        thr_write(p, value);
      break;
    case uart_ier:
      if (dlab) {
        u.dlm = value;
      } else {
        u.ier = value & ier_mask;
        // Enabling the holding-register interrupt while it is empty raises it.
        if ((u.ier & ier_thr) && thr_room(u)) u.thr_pending = true;
      }
      break;
    case uart_lcr: u.lcr = value; break;
    case uart_mcr: mcr_write(p, value); break;
    case uart_scr: u.scr = value; break;
    default: break;  // FIFO control (no FIFO on the 8250), status registers
  }
}

void pic_command_write(std::uint8_t value) {
  if (value == pic_eoi) {
    for (int irq = 0; irq < 8; ++irq) {
      if (pc.pic_in_service & pic_irq_bit(irq)) {
        pc.pic_in_service = static_cast<std::uint8_t>(pc.pic_in_service & ~pic_irq_bit(irq));
        return;
      }
    }
  } else if ((value & 0xF8) == pic_specific_eoi) {
    pc.pic_in_service = static_cast<std::uint8_t>(pc.pic_in_service & ~pic_irq_bit(value & 7));
  }
}

// Before the door sleeps the lines take what the UARTs hold (the gathered
// prompt leaves) and the UARTs take what the callers sent; after it they
// take in what woke it and run the interrupts.
int before_wait() { return service_interrupts() ? 0 : serial_wait_bound_ms(); }
void after_wait() { service_interrupts(); }
[[maybe_unused]] const bool waits_for_lines = wait_add_client({before_wait, serial_poll_fds, nullptr, after_wait});

}  // namespace

std::uint8_t port_in(std::uint16_t port) {
  if (port == pic_data) return pc.pic_mask;
  if (port == pic_command) return 0;
  int reg = 0;
  int p = uart_of(port, &reg);
  if (p < 0) return 0xFF;
  deliver_pending();
  return uart_read_register(p, reg);
}

void port_out(std::uint16_t port, std::uint8_t value) {
  if (port == pic_data) {
    pc.pic_mask = value;
    return;
  }
  if (port == pic_command) {
    pic_command_write(value);
    return;
  }
  int reg = 0;
  int p = uart_of(port, &reg);
  if (p < 0) return;
  deliver_pending();
  uart_write_register(p, reg, value);
}

InterruptHandler get_vector(int number) {
  return number >= 0 && number < 256 ? pc.vectors[static_cast<std::size_t>(number)] : nullptr;
}

void set_vector(int number, InterruptHandler handler) {
  if (number >= 0 && number < 256) pc.vectors[static_cast<std::size_t>(number)] = handler;
}

void disable_interrupts() { pc.interrupt_flag = false; }

void enable_interrupts() {
  pc.interrupt_flag = true;
  deliver_pending();
}

bool interrupts_enabled() { return pc.interrupt_flag; }

bool service_interrupts() {
  bool took = false;
  for (int p = 0; p < kPortCount; ++p) {
    uart_flush(p);
    took = uart_pull(p) || took;
  }
  deliver_pending();
  return took;
}

std::uint16_t bios_serial(int function, int port, std::uint8_t byte) {
  auto result = [](std::uint8_t ah, std::uint8_t al) { return static_cast<std::uint16_t>((ah << 8) | al); };
  if (port < 0 || port >= kPortCount) return result(bios_serial_timeout, 0);
  Uart& u = pc.uarts[port];
  Line* line = com_line(port);
  switch (function) {
    case 0:  // initialise: the line keeps the host's settings; report status
    case 3:
      uart_flush(port);
      uart_pull(port);
      return result(line_status(u), modem_status(port));
    case 1:
      if (line == nullptr) return result(bios_serial_timeout, byte);
      // A caller who takes nothing costs one wait: after a time-out, sends
      // fail at once until the line takes bytes again. Waiting for each byte
      // would hold the door for hours at a connection that is open but never
      // read.
      if (!thr_room(u)) uart_flush(port);
      if (!thr_room(u) && !u.send_timed_out) uart_flush_wait(port, kBiosSendWaitMs);
      if (!thr_room(u)) {
        u.send_timed_out = true;
        return result(static_cast<std::uint8_t>(bios_serial_timeout | line_status(u)), byte);
      }
      u.send_timed_out = false;
      u.tx[static_cast<std::size_t>(u.tx_count++)] = byte;
      if (line_ends(port, byte)) uart_flush(port);
      return result(line_status(u), byte);
    case 2: {
      if (line == nullptr) return result(bios_serial_timeout, 0);
      uart_pull(port);
      if (!u.rbr_full && line->poll_fd() >= 0) {
        pollfd wait{line->poll_fd(), POLLIN, 0};
        ::poll(&wait, 1, kBiosReceiveWaitMs);
        uart_pull(port);
      }
      if (!u.rbr_full) return result(bios_serial_timeout, 0);
      std::uint8_t status = line_status(u) & lsr_error_bits;
      return result(status, rbr_take(u));
    }
    default: return result(bios_serial_timeout, 0);
  }
}

void uart_reset_all() { pc = {}; }

bool uart_wants_input(int port) {
  return port >= 0 && port < kPortCount && pc.uarts[port].rx_count < kRxCapacity && !pc.uarts[port].input_lent;
}

void serial_lend_input(int port, bool lent) {
  if (port >= 0 && port < kPortCount) pc.uarts[port].input_lent = lent;
}

// No descriptor tells of CTS coming back: while it was low when last asked,
// waits are kept short so held output goes on soon after it rises.
int serial_wait_bound_ms() {
  for (const Uart& u : pc.uarts)
    if (u.cts_low) return kCtsRecheckMs;
  return -1;
}

bool uart_has_output(int port) { return port >= 0 && port < kPortCount && pc.uarts[port].tx_count > 0; }

void uart_line_changed(int port) {
  if (port < 0 || port >= kPortCount) return;
  Uart& u = pc.uarts[port];
  u.rbr_full = false;
  u.rx_head = 0;
  u.rx_count = 0;
  u.tx_count = 0;
  u.send_timed_out = false;
}

}  // namespace machine
