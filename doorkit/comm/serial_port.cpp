// The serial port: an interrupt driver that programs the UART and moves bytes
// through two 3000-byte rings, or the BIOS serial service byte by byte.
#include "doorkit/comm/serial_port.h"

#include "doorkit/caller_io/key_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/helpers.h"
#include "doorkit/timing/time_limits.h"
#include "machine/line/pc_ports.h"
#include "machine/line/serial.h"
#include "platform/screen.h"

namespace kit {

CommState comm;

namespace {

constexpr int kRingSize = 3000;
constexpr std::uint16_t kNoPort = 65535;
// The pause character while the door waits for a key: none. A caller's byte
// 255 (a telnet client's doubled IAC) must not hold output and eat the key
// after it.
constexpr std::uint8_t kNoPauseChar = 255;

// A caller who holds output (Ctrl-S, CTS low) once out of time, or once being
// logged off, is given this long before the queued output is thrown away.
constexpr std::int32_t kStallGiveUpMs = 30000;

// The interrupt service loop ends after this many causes; a UART that never
// clears its identification must not hold the machine.
constexpr int kMaxServicePasses = 64;

struct Ring {
  std::uint8_t bytes[kRingSize + 1];  // indices 1..3000
  int write_index = 1;
  int read_index = 1;
  std::int16_t count = 0;

  void empty() {
    write_index = 1;
    read_index = 1;
    count = 0;
  }
  void put(std::uint8_t b) {
    ++count;
    bytes[write_index] = b;
    write_index = write_index == kRingSize ? 1 : write_index + 1;
  }
  std::uint8_t take() {
    std::uint8_t b = bytes[read_index];
    read_index = read_index == kRingSize ? 1 : read_index + 1;
    --count;
    return b;
  }
};

// The driver's own state, its start values written once: a reset is `= {}`.
struct Driver {
  Ring receive_ring;
  Ring transmit_ring;
  // Queued output was thrown away for a caller who is leaving: from then on
  // no wait for output holds the door again.
  bool output_abandoned = false;
  std::uint16_t uart_base = kNoPort;
  int irq_vector = 0;
  std::uint8_t irq_mask = 0;
  int bios_port = 0;
  // What the driver found and puts back at close.
  machine::InterruptHandler saved_vector = nullptr;
  bool vector_saved = false;
  std::uint8_t saved_line_control = 0;
  std::uint8_t saved_modem_control = 0;
  std::uint8_t saved_interrupt_enable = 0;
  std::uint8_t saved_controller_mask = 0;
};
Driver driver;

std::uint8_t reg_in(int offset) { return machine::port_in(static_cast<std::uint16_t>(driver.uart_base + offset)); }
void reg_out(int offset, std::uint8_t value) {
  machine::port_out(static_cast<std::uint16_t>(driver.uart_base + offset), value);
}

bool uart_carrier() { return (reg_in(machine::uart_msr) & machine::msr_dcd) != 0; }

void uart_pump();

// --- interrupt driver -----------------------------------------------------

void uart_transmit() {
  if (comm.tx_busy) return;
  comm.tx_busy = true;
  if ((reg_in(machine::uart_lsr) & machine::lsr_thr_empty) == 0) {
    comm.tx_busy = false;
    return;
  }
  bool allowed = driver.transmit_ring.count != 0 && !comm.output_paused &&
                 (comm.ignore_cts || (reg_in(machine::uart_msr) & machine::msr_cts) != 0);
  if (allowed) reg_out(machine::uart_thr, driver.transmit_ring.take());
  comm.tx_busy = false;
}

void uart_resume() {
  comm.output_paused = false;
  uart_pump();
}

void uart_receive() {
  if ((reg_in(machine::uart_lsr) & machine::lsr_data_ready) == 0) return;
  std::uint8_t b = reg_in(machine::uart_rbr);
  if (comm.output_paused) {
    uart_resume();  // any byte resumes output and is consumed
  } else if (b == comm.pause_char && comm.pause_char != kNoPauseChar) {
    comm.output_paused = true;
  } else if (b == 11) {
    abort_output();
  } else if (b == carrier_lost_char) {
    // never stored: it would read as a lost carrier
  } else if (driver.receive_ring.count < kRingSize) {
    driver.receive_ring.put(b);
  }
}

// The identification is read only when its cause will be served: reading it
// clears a transmit cause, and one read and left would stop output until the
// main line pumps again.
void uart_service() {
  for (int pass = 0; pass < kMaxServicePasses; ++pass) {
    std::uint8_t id = reg_in(machine::uart_iir);
    if ((id & machine::iir_none) != 0) break;
    if ((id & machine::iir_cause) == machine::iir_thr) uart_transmit();
    if ((id & machine::iir_cause) == machine::iir_rx) uart_receive();
  }
}

void uart_interrupt() {
  uart_service();
  machine::port_out(machine::pic_command, machine::pic_eoi);
}

void uart_pump() {
  if (driver.transmit_ring.count != 0 && !pcboard_sys_state.local_connect) {
    uart_receive();
    uart_transmit();
  }
}

// One pass of a wait for queued output to leave. False when the wait must
// end: the caller is gone, or holds the output past the end of their time.
// Progress is output leaving; more queued meanwhile (the time-limit message)
// is none.
struct OutputWait {
  std::int16_t lowest_count = driver.transmit_ring.count;
  std::int32_t stalled_ms = 0;
  std::int32_t last_ms = millis_of_day();

  bool keep_waiting() {
    if (!uart_carrier()) return false;
    if (driver.output_abandoned && time_limits.logoff_pending) return false;
    std::int32_t now = millis_of_day();
    std::int32_t step = now - last_ms;
    if (step < 0) step += 86400000;
    last_ms = now;
    if (driver.transmit_ring.count < lowest_count) {
      lowest_count = driver.transmit_ring.count;
      stalled_ms = 0;
    } else {
      stalled_ms += step;
    }
    check_time_limit();
    bool out_of_time = time_limits.logoff_pending || minutes_left() <= 0;
    return !(out_of_time && stalled_ms >= kStallGiveUpMs);
  }
};

// Waits until no more than `limit` bytes are queued; output that can never
// leave is thrown away so the door goes on.
void uart_wait_queue(int limit) {
  OutputWait wait;
  while (driver.transmit_ring.count > limit) {
    uart_pump();
    if (driver.transmit_ring.count <= limit) break;
    if (!wait.keep_waiting()) {
      machine::disable_interrupts();
      driver.transmit_ring.empty();
      comm.output_paused = false;
      machine::enable_interrupts();
      if (time_limits.logoff_pending) driver.output_abandoned = true;
      break;
    }
    yield_time();
  }
}

void uart_select(int port) {
  driver.bios_port = port;
  comm.output_paused = false;
  if (port >= -1 && port < machine::com_port_count) {
    const machine::ComWiring& com = machine::com_wiring[port == -1 ? 0 : port];
    driver.uart_base = com.base;
    driver.irq_vector = com.vector;
    driver.irq_mask = machine::pic_irq_bit(com.irq);
  }
  driver.receive_ring.empty();
  driver.transmit_ring.empty();
  if (!pcboard_sys_state.local_connect && driver.uart_base != kNoPort)
    reg_out(machine::uart_mcr,
            static_cast<std::uint8_t>(reg_in(machine::uart_mcr) | machine::mcr_dtr | machine::mcr_rts));
}

void uart_install(int port) {
  uart_select(port);
  if (driver.uart_base == kNoPort) return;
  driver.saved_vector = machine::get_vector(driver.irq_vector);
  driver.vector_saved = true;
  machine::set_vector(driver.irq_vector, uart_interrupt);
  machine::disable_interrupts();
  driver.saved_line_control = reg_in(machine::uart_lcr);
  driver.saved_modem_control = reg_in(machine::uart_mcr);
  driver.saved_interrupt_enable = reg_in(machine::uart_ier);
  driver.saved_controller_mask = machine::port_in(machine::pic_data);
  reg_out(machine::uart_lcr, driver.saved_line_control);
  reg_out(machine::uart_mcr, static_cast<std::uint8_t>(reg_in(machine::uart_mcr) | machine::mcr_out2));
  reg_out(machine::uart_ier, machine::ier_rx | machine::ier_thr);
  machine::port_out(machine::pic_data,
                    static_cast<std::uint8_t>(machine::port_in(machine::pic_data) & ~driver.irq_mask));
  machine::enable_interrupts();
  machine::disable_interrupts();
  driver.receive_ring.empty();
  machine::enable_interrupts();
}

void uart_drain() {
  machine::enable_interrupts();
  uart_wait_queue(0);
}

void uart_remove() {
  if (driver.uart_base == kNoPort || !driver.vector_saved) return;
  uart_drain();
  machine::disable_interrupts();
  machine::set_vector(driver.irq_vector, driver.saved_vector);
  reg_out(machine::uart_lcr, driver.saved_line_control);
  reg_out(machine::uart_mcr, driver.saved_modem_control);
  reg_out(machine::uart_ier, driver.saved_interrupt_enable);
  std::uint8_t current = machine::port_in(machine::pic_data);
  machine::port_out(machine::pic_data, static_cast<std::uint8_t>((driver.saved_controller_mask & driver.irq_mask) |
                                                                 (current & ~driver.irq_mask)));
  machine::enable_interrupts();
  driver.vector_saved = false;
}

std::uint8_t uart_read() {
  for (;;) {
    uart_pump();
    if (driver.receive_ring.count > 0) break;
    yield_time();
    if (!uart_carrier()) {
      uart_resume();
      return carrier_lost_char;
    }
  }
  machine::disable_interrupts();
  std::uint8_t b = driver.receive_ring.take();
  machine::enable_interrupts();
  if (comm.seven_bit) b = static_cast<std::uint8_t>(b & 0x7F);
  return b;
}

void uart_send(std::string_view text) {
  if (driver.transmit_ring.count > 2700) uart_wait_queue(2400);
  for (char c : text) {
    machine::disable_interrupts();
    driver.transmit_ring.put(static_cast<std::uint8_t>(c));
    machine::enable_interrupts();
  }
  uart_pump();
}

// --- BIOS path ---------------------------------------------------------------

std::uint16_t bios_status() { return machine::bios_serial(3, driver.bios_port, 0); }

void bios_poll() {
  if (((bios_status() >> 8) & machine::lsr_data_ready) == 0) return;
  auto b = static_cast<std::uint8_t>(machine::bios_serial(2, driver.bios_port, 0) & 0xFF);
  if (driver.receive_ring.count < kRingSize) driver.receive_ring.put(b);
}

bool bios_carrier() {
  bios_poll();
  return (bios_status() & machine::msr_dcd) != 0;
}

std::uint8_t bios_read() {
  // Yields while it waits, unlike the BIOS loop it stands for: a spinning
  // door would take a whole core from the host.
  while (driver.receive_ring.count == 0 && bios_carrier()) yield_time();
  if (driver.receive_ring.count == 0) return carrier_lost_char;
  return driver.receive_ring.take();
}

void bios_send(std::string_view text) {
  int escape = 0;
  for (char c : text) {
    auto b = static_cast<std::uint8_t>(c);
    machine::bios_serial(1, driver.bios_port, b);
    if (comm.local_echo) continue;
    if (b == 27) {
      escape = 1;
    } else if (escape > 0) {
      ++escape;
      if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
        for (int i = 0; i < escape; ++i) platform::local_write("\b \b");
        escape = 0;
      }
    }
  }
}

}  // namespace

void com_open() {
  if (pcboard_sys_state.local_connect) comm.com_port = -1;
  if (comm.bios_comm)
    uart_select(comm.com_port);
  else
    uart_install(comm.com_port);
}

void com_close() {
  if (!comm.bios_comm) uart_remove();
  comm.bios_comm = true;
}

void com_send(std::string_view text) {
  comm.pause_char = 19;
  if (comm.bios_comm)
    bios_send(text);
  else
    uart_send(text);
}

bool com_data_ready() {
  if (comm.bios_comm) {
    bios_poll();
    return driver.receive_ring.count != 0;
  }
  uart_pump();
  return driver.receive_ring.count > 0;
}

std::uint8_t com_receive() { return comm.bios_comm ? bios_read() : uart_read(); }

bool com_carrier() {
  if (comm.bios_comm) return bios_carrier();
  return uart_carrier();
}

void com_drain() {
  // The BIOS path has no queue of its own, but the line gathers whole lines:
  // a safe point hands over what is gathered.
  if (comm.bios_comm) {
    machine::service_interrupts();
  } else {
    uart_drain();
  }
}

void com_throttle() {
  if (!comm.bios_comm) uart_wait_queue(2400);
}

void com_lower_dtr() {
  if (pcboard_sys_state.local_connect || driver.uart_base == kNoPort) return;
  reg_out(machine::uart_mcr, static_cast<std::uint8_t>(reg_in(machine::uart_mcr) & ~machine::mcr_dtr));
}

void com_raise_dtr() {
  if (pcboard_sys_state.local_connect || driver.uart_base == kNoPort) return;
  reg_out(machine::uart_mcr,
          static_cast<std::uint8_t>(reg_in(machine::uart_mcr) | machine::mcr_dtr | machine::mcr_rts));
}

void abort_output() {
  driver.transmit_ring.empty();
  interrupt_output();
}

int com_queued() { return driver.transmit_ring.count; }

bool com_output_abandoned() { return driver.output_abandoned; }

void serial_port_reset() {
  comm = {};
  driver = {};
}

}  // namespace kit
