// The UARTs, the interrupt controller, the vectors and the BIOS serial
// service, driven over test lines the way the door's serial driver does.
#include <gtest/gtest.h>

#include <string>

#include "machine/line/pc_ports.h"
#include "machine/line/serial.h"

namespace {

using machine::port_in;
using machine::port_out;

constexpr std::uint16_t com1 = machine::com_wiring[0].base;
constexpr std::uint16_t com2 = machine::com_wiring[1].base;
// Receive and transmit share one address: a read at rbr takes a received byte, a write there sends
// one. That is why tests below send with port_out to rbr.
constexpr int rbr = machine::uart_rbr, ier = machine::uart_ier, iir = machine::uart_iir, lcr = machine::uart_lcr,
              mcr = machine::uart_mcr, lsr = machine::uart_lsr, msr = machine::uart_msr;

// A small interrupt driver like the door's: the handler serves every pending
// cause, filing received bytes and sending queued ones, then ends the
// interrupt at the controller.
struct Driver {
  std::uint16_t base = com1;
  std::string received;
  std::string to_send;
  int calls = 0;
  // depth counts the calls of the handler now running and deepest keeps the highest value seen, so
  // a handler entered from within itself leaves a 2 behind.
  int depth = 0;
  int deepest = 0;
  bool interrupts_seen_on = false;
  bool send_eoi = true;
  bool enable_inside = false;  // the handler turns interrupts back on
};
// A global, because a vector holds a plain function without arguments and the handler has no other
// way to its data. SetUp puts a fresh one here for each test.
Driver drv;

void serve() {
  ++drv.calls;
  ++drv.depth;
  if (drv.depth > drv.deepest) drv.deepest = drv.depth;
  if (machine::interrupts_enabled()) drv.interrupts_seen_on = true;
  if (drv.enable_inside) machine::enable_interrupts();
  // Reading the identification register clears a transmit cause, so id is read once per round and
  // kept. With to_send empty nothing is written, the cause is not raised again, and the loop ends.
  for (std::uint8_t id = port_in(drv.base + iir); !(id & machine::iir_none); id = port_in(drv.base + iir)) {
    if ((id & machine::iir_cause) == machine::iir_rx && (port_in(drv.base + lsr) & machine::lsr_data_ready))
      drv.received += static_cast<char>(port_in(drv.base + rbr));
    if ((id & machine::iir_cause) == machine::iir_thr && (port_in(drv.base + lsr) & machine::lsr_thr_empty) &&
        !drv.to_send.empty()) {
      port_out(drv.base + machine::uart_thr, static_cast<std::uint8_t>(drv.to_send.front()));
      drv.to_send.erase(0, 1);
    }
  }
  // Sent after the loop, when no cause is left. Until the controller gets it, no further interrupt
  // is delivered.
  if (drv.send_eoi) port_out(machine::pic_command, machine::pic_eoi);
  --drv.depth;
}

// Every test starts from a reset machine with a fresh TestLine on COM1. The port owns it and line
// just points to it, so a test that binds COM1 anew must not use line afterwards.
class Uart : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::serial_reset();
    drv = Driver{};
    auto owned = std::make_unique<machine::TestLine>();
    line = owned.get();
    machine::com_bind(0, std::move(owned));
  }
  void TearDown() override { machine::serial_reset(); }

  // What the driver does at open: vector, OUT2, both interrupts, IRQ open.
  void install(int port = 0) {
    const machine::ComWiring& com = machine::com_wiring[port];
    drv.base = com.base;
    machine::set_vector(com.vector, serve);
    // Interrupts stay off until vector, OUT2, enable bits and mask are all in place. What was
    // raised on the way is then delivered by enable_interrupts() with everything set.
    machine::disable_interrupts();
    port_out(com.base + mcr, port_in(com.base + mcr) | machine::mcr_out2);
    port_out(com.base + ier, machine::ier_rx | machine::ier_thr);
    // A 0 bit in the mask opens an IRQ. Just this port's bit is cleared: for COM1 the starting
    // 0xB8 becomes 0xA8, and IRQ 3 stays closed.
    port_out(machine::pic_data,
             port_in(machine::pic_data) & static_cast<std::uint8_t>(~machine::pic_irq_bit(com.irq)));
    machine::enable_interrupts();
  }

  machine::TestLine* line = nullptr;
};

TEST_F(Uart, ModemStatusFollowsTheLine) {
  struct Row {
    bool carrier, cts;
    std::uint8_t msr;
  };
  // 0x80 is carrier and 0x10 is CTS, so both together read 0x90. The low four bits, where a UART
  // reports changes, must stay 0.
  for (Row r : {Row{true, true, 0x90}, Row{true, false, 0x80}, Row{false, true, 0x10}, Row{false, false, 0x00}}) {
    line->carrier_ = r.carrier;
    line->cts_ = r.cts;
    EXPECT_EQ(port_in(com1 + msr), r.msr) << r.carrier << r.cts;
    // CTS coming back wakes no descriptor: waits stay short while it is low.
    EXPECT_EQ(machine::serial_wait_bound_ms() >= 0, !r.cts) << r.carrier << r.cts;
  }
}

TEST_F(Uart, PortWithoutLineHasNoCarrierAndSwallowsOutput) {
  machine::com_bind(0, nullptr);
  EXPECT_EQ(port_in(com1 + msr), 0);
  port_out(com1 + rbr, 'x');
  // Nothing to read, and the holding register empties, so a drain ends.
  EXPECT_EQ(port_in(com1 + lsr), 0x60);
  // The high byte of the BIOS result carries the line status; its 0x80 means time-out, the answer
  // for a port that has no line to send on.
  EXPECT_EQ(machine::bios_serial(1, 0, 'x') >> 8, 0x80);
}

TEST_F(Uart, ModemControlDrivesDtrAndRtsOnChangeOnly) {
  port_out(com1 + mcr, 0x00);
  EXPECT_FALSE(line->dtr_);
  EXPECT_FALSE(line->rts_);
  port_out(com1 + mcr, 0x03);
  EXPECT_TRUE(line->dtr_);
  EXPECT_TRUE(line->rts_);
  // Set behind the UART's back: if the next write passed DTR on again although it had not changed,
  // this would turn true and the check would fail.
  line->dtr_ = false;  // OUT2 alone changes no modem line
  port_out(com1 + mcr, 0x0B);
  EXPECT_FALSE(line->dtr_);
  EXPECT_EQ(port_in(com1 + mcr), 0x0B);
  port_out(com1 + mcr, 0x0A);
  EXPECT_FALSE(line->dtr_);
  EXPECT_TRUE(line->rts_);
}

TEST_F(Uart, LineControlAndScratchHoldWhatIsWritten) {
  EXPECT_EQ(port_in(com1 + lcr), 0x03);
  port_out(com1 + lcr, 0x1B);
  EXPECT_EQ(port_in(com1 + lcr), 0x1B);
  port_out(com1 + machine::uart_scr, 0x5A);
  EXPECT_EQ(port_in(com1 + machine::uart_scr), 0x5A);
  // Divisor latch behind DLAB does not disturb the interrupt enable.
  port_out(com1 + ier, 3);
  // 0x83 is 0x03 with the DLAB bit 0x80. While that is set, the address of the interrupt enable
  // leads to the divisor latch, so the 0 written next must not reach the 3.
  port_out(com1 + lcr, 0x83);
  port_out(com1 + ier, 0);
  port_out(com1 + lcr, 0x03);
  EXPECT_EQ(port_in(com1 + ier), 3);
}

TEST_F(Uart, ReceivedBytesRaiseDataReadyOneAtATime) {
  EXPECT_EQ(port_in(com1 + lsr) & 1, 0);
  line->feed("AB");
  // Fed bytes wait in the line until service_interrupts() moves them into the UART; before that,
  // data ready stays off.
  machine::service_interrupts();
  ASSERT_EQ(port_in(com1 + lsr) & 1, 1);
  EXPECT_EQ(port_in(com1 + rbr), 'A');
  ASSERT_EQ(port_in(com1 + lsr) & 1, 1);
  EXPECT_EQ(port_in(com1 + rbr), 'B');
  EXPECT_EQ(port_in(com1 + lsr) & 1, 0);
}

TEST_F(Uart, InterruptIdentificationReportsCauses) {
  port_out(com1 + ier, 0);
  EXPECT_EQ(port_in(com1 + iir), 1);
  port_out(com1 + ier, 2);  // holding register empty: raised on enable
  EXPECT_EQ(port_in(com1 + iir), 2);
  EXPECT_EQ(port_in(com1 + iir), 1) << "reading the cause clears it";
  // Writing the transmit bit raises its cause again although it was already on, so 2 comes back
  // below once the received byte is out of the way. The drivers in later tests start their output
  // the same way.
  port_out(com1 + ier, 3);
  line->feed("z");
  machine::service_interrupts();  // interrupts are not installed: nothing runs
  EXPECT_EQ(port_in(com1 + iir), 4) << "received data comes first";
  port_in(com1 + rbr);
  EXPECT_EQ(port_in(com1 + iir), 2);
  EXPECT_EQ(port_in(com1 + iir), 1);
}

TEST_F(Uart, ReceiveInterruptRunsHandlerWithInterruptsOff) {
  install();
  line->feed("hello");
  machine::service_interrupts();
  EXPECT_EQ(drv.received, "hello");
  EXPECT_FALSE(drv.interrupts_seen_on);
  EXPECT_TRUE(machine::interrupts_enabled());
  line->feed(" again");
  machine::service_interrupts();
  EXPECT_EQ(drv.received, "hello again");
}

TEST_F(Uart, InterruptWaitsWhileDisabledAndRunsOnEnable) {
  install();
  machine::disable_interrupts();
  line->feed("k");
  // The byte reaches the UART, as data ready shows, but the handler is held back.
  // enable_interrupts() then runs it itself, with no further service call.
  machine::service_interrupts();
  EXPECT_EQ(port_in(com1 + lsr) & 1, 1);
  EXPECT_EQ(drv.received, "");
  machine::enable_interrupts();
  EXPECT_EQ(drv.received, "k");
}

TEST_F(Uart, InterruptNeedsIrqOpenOut2AndEnableBit) {
  struct Row {
    const char* name;
    std::uint8_t mask, mcr_value, ier_value;
    bool delivered;
  };
  constexpr std::uint8_t mask_at_start = 0xB8;
  constexpr std::uint8_t irq4 = machine::pic_irq_bit(4), irq3 = machine::pic_irq_bit(3);
  constexpr std::uint8_t dtr_rts = machine::mcr_dtr | machine::mcr_rts, out2 = machine::mcr_out2;
  constexpr std::uint8_t ier_rx = machine::ier_rx, ier_thr = machine::ier_thr;
  const Row rows[] = {
      {"all open", mask_at_start & ~irq4, dtr_rts | out2, ier_rx, true},
      {"IRQ 4 masked", mask_at_start, dtr_rts | out2, ier_rx, false},
      {"OUT2 off", mask_at_start & ~irq4, dtr_rts, ier_rx, false},
      {"receive interrupt off", mask_at_start & ~irq4, dtr_rts | out2, ier_thr, false},
      {"only COM2's IRQ open", mask_at_start & ~irq3, dtr_rts | out2, ier_rx, false},
  };
  for (const Row& r : rows) {
    // Called by hand so that no row inherits a mask, a register or a received byte from the one
    // before. It also moves line to the new TestLine.
    SetUp();
    // install() would open every gate, so each row sets its own. Interrupts are already on after a
    // reset, or the first row could not deliver.
    machine::set_vector(machine::com_wiring[0].vector, serve);
    port_out(machine::pic_data, r.mask);
    port_out(com1 + mcr, r.mcr_value);
    port_out(com1 + ier, r.ier_value);
    line->feed("q");
    machine::service_interrupts();
    // What was received is compared, not the number of calls: with just the transmit interrupt on,
    // the handler may well run, but it is never told of the q.
    EXPECT_EQ(drv.received == "q", r.delivered) << r.name;
  }
}

TEST_F(Uart, NoFurtherInterruptUntilEndOfInterrupt) {
  install();
  // Enabling the transmit interrupt in install() can already have run the handler, so the count
  // starts here.
  drv.calls = 0;
  drv.send_eoi = false;
  line->feed("a");
  machine::service_interrupts();
  line->feed("b");
  machine::service_interrupts();
  EXPECT_EQ(drv.received, "a");
  EXPECT_EQ(drv.calls, 1);
  port_out(machine::pic_command, machine::pic_eoi);
  machine::service_interrupts();
  EXPECT_EQ(drv.received, "ab");
}

TEST_F(Uart, HandlerIsNeverReentered) {
  install();
  drv.enable_inside = true;
  line->feed("xyz");
  machine::service_interrupts();
  EXPECT_EQ(drv.received, "xyz");
  EXPECT_EQ(drv.deepest, 1);
}

TEST_F(Uart, PolledWritesReachTheLine) {
  for (char c : std::string("hi")) {
    ASSERT_TRUE(port_in(com1 + lsr) & 32);
    port_out(com1 + rbr, static_cast<std::uint8_t>(c));
  }
  EXPECT_EQ(line->sent(), "hi");
  EXPECT_EQ(port_in(com1 + lsr) & 0x60, 0x60);
}

TEST_F(Uart, TransmitInterruptSendsTheQueue) {
  install();
  drv.to_send = "Welcome, caller.\r\n";
  // The queue was filled after install(), whose transmit cause is already spent. Writing the
  // enable bits again raises it, and from then on each byte sent brings the next cause until
  // to_send is empty.
  port_out(com1 + ier, 3);  // the driver's nudge; the interrupt follows
  machine::service_interrupts();
  EXPECT_EQ(line->sent(), "Welcome, caller.\r\n");
  EXPECT_EQ(drv.to_send, "");
}

TEST_F(Uart, LineThatTakesLessKeepsTheRestInOrder) {
  install();
  std::string text;
  // The letters run from a to z over and over, so a lost, doubled or swapped byte shows in the
  // comparison.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  drv.to_send = text;
  line->write_room_ = 7;
  port_out(com1 + ier, 3);
  machine::service_interrupts();
  EXPECT_EQ(line->sent(), text.substr(0, 7));
  EXPECT_EQ(port_in(com1 + lsr) & 0x60, 0) << "holding register full while the line is stuck";
  // The UART holds a limited number of bytes. Once it is full the handler gets no more transmit
  // causes, and the rest waits with the driver.
  EXPECT_FALSE(drv.to_send.empty());
  line->write_room_ = -1;
  for (int i = 0; i < 10 && line->sent().size() < text.size(); ++i) machine::service_interrupts();
  EXPECT_EQ(line->sent(), text);
}

TEST_F(Uart, OutputForAGoneCallerIsDropped) {
  line->carrier_ = false;
  line->write_room_ = 0;
  // With no carrier the bytes are thrown away instead of queued. Otherwise the room of 0 would
  // leave the holding register full, and a driver waiting for it to empty would never finish.
  for (int i = 0; i < 5000; ++i) port_out(com1 + rbr, 'x');
  EXPECT_EQ(port_in(com1 + lsr) & 0x60, 0x60);
}

// Records how much had been sent when DTR dropped.
struct HangUpLine : machine::TestLine {
  std::size_t sent_at_drop = 0;
  void set_dtr(bool on) override {
    // Taken before the base class acts, so the number tells what had gone out by the time of the
    // drop.
    if (!on) sent_at_drop = sent().size();
    TestLine::set_dtr(on);
  }
};

TEST_F(Uart, DtrDropSendsWhatIsQueuedFirst) {
  auto owned = std::make_unique<HangUpLine>();
  HangUpLine* hang = owned.get();
  machine::com_bind(0, std::move(owned));
  hang->write_room_ = 0;
  for (char c : std::string("Goodbye")) port_out(com1 + rbr, static_cast<std::uint8_t>(c));
  hang->write_room_ = -1;
  // 0x02 keeps RTS and drops DTR. The seven bytes held back by the room of 0 must go first,
  // because after a hang-up the line may take nothing more.
  port_out(com1 + mcr, 0x02);
  EXPECT_EQ(hang->sent(), "Goodbye");
  EXPECT_EQ(hang->sent_at_drop, 7u);
  EXPECT_FALSE(hang->dtr_);
}

TEST_F(Uart, Com2UsesItsOwnAddressesIrqAndVector) {
  auto owned = std::make_unique<machine::TestLine>();
  machine::TestLine* second = owned.get();
  machine::com_bind(1, std::move(owned));
  install(1);
  second->feed("2");
  line->feed("1");
  machine::service_interrupts();
  // Just IRQ 3 and COM2's vector were set up. The 1 does reach COM1's UART, but stays there
  // because no handler is called for it.
  EXPECT_EQ(drv.received, "2");
  EXPECT_EQ(port_in(com1 + lsr) & 1, 1) << "COM1 untouched";
}

TEST_F(Uart, OtherPortsAndVectors) {
  EXPECT_EQ(port_in(0x378), 0xFF);
  port_out(0x378, 1);
  EXPECT_EQ(machine::get_vector(machine::com_wiring[0].vector), nullptr);
  machine::set_vector(machine::com_wiring[0].vector, serve);
  EXPECT_EQ(machine::get_vector(machine::com_wiring[0].vector), serve);
  // The vector table ends at 255, so 300 is ignored and reads back as nothing.
  machine::set_vector(300, serve);
  EXPECT_EQ(machine::get_vector(300), nullptr);
  // The mask after a reset: bits 3 and 4 are set, so both COM ports are closed until a driver
  // opens its own.
  EXPECT_EQ(port_in(machine::pic_data), 0xB8);
}

TEST_F(Uart, BiosSerialService) {
  EXPECT_EQ(machine::bios_serial(1, 0, 'A') >> 8 & 0x80, 0);
  EXPECT_EQ(line->sent(), "A");

  line->carrier_ = true;
  line->cts_ = true;
  // Line status above, modem status below: 0x60 for an empty transmitter, 0x90 for carrier and
  // CTS. With a byte waiting, the 0x01 of data ready makes it 0x6190, and no service_interrupts()
  // is needed for that.
  EXPECT_EQ(machine::bios_serial(3, 0, 0), 0x6090);
  EXPECT_EQ(machine::bios_serial(2, 0, 0), 0x8000) << "nothing to receive: time-out";
  line->feed("k");
  EXPECT_EQ(machine::bios_serial(3, 0, 0), 0x6190);
  EXPECT_EQ(machine::bios_serial(2, 0, 0), 'k');
  line->carrier_ = false;
  EXPECT_EQ(machine::bios_serial(3, 0, 0) & 0xFF, 0x10);

  EXPECT_EQ(machine::bios_serial(1, 2, 'A') >> 8, 0x80) << "no COM3";
  machine::com_bind(1, nullptr);
  EXPECT_EQ(machine::bios_serial(3, 1, 0) & 0xFF, 0) << "COM2 has no line here";
}

TEST_F(Uart, BiosAndInterruptPathsShareTheLineInOrder) {
  port_out(com1 + rbr, '1');
  machine::bios_serial(1, 0, '2');
  port_out(com1 + rbr, '3');
  // All three went through one queue. If the BIOS wrote to the line directly, the 2 could overtake
  // a byte still waiting in the UART.
  EXPECT_EQ(line->sent(), "123");
  line->feed("xy");
  machine::service_interrupts();
  EXPECT_EQ(port_in(com1 + rbr), 'x');
  EXPECT_EQ(machine::bios_serial(2, 0, 0), 'y');
}

}  // namespace
