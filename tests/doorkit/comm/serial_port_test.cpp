// The serial port on both paths over a test line: what the interrupt driver
// does with the caller's Ctrl-S, Ctrl-K and 227, full rings, opening and
// closing, DTR, and output that a caller holds and never releases.
#include "doorkit/comm/serial_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "doorkit/caller_io/key_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/timing/time_limits.h"
#include "machine/core/clock.h"
#include "machine/line/pc_ports.h"
#include "machine/line/serial.h"
#include "machine/pc/video.h"
#include "platform/screen.h"
#include "tests/support/test_machine.h"

namespace {

constexpr std::uint16_t kCom1ModemControl = machine::com_wiring[0].base + machine::uart_mcr;
constexpr std::uint16_t kControllerMask = machine::pic_data;
constexpr int kCom1Vector = machine::com_wiring[0].vector;
constexpr std::uint8_t kIrq4 = machine::pic_irq_bit(machine::com_wiring[0].irq);
constexpr std::uint8_t kOut2 = machine::mcr_out2;

class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    kit::sys_set_word(kit::sys_field::logon_minute, kit::minute_of_day());
    kit::sys_set_word(kit::sys_field::time_allowed, 60);
    kit::sys_set_word(kit::sys_field::conference_minutes, 0);
    kit::sys_set_word(kit::sys_field::credit_minutes, 0);
    kit::sys_set_word(kit::sys_field::prior_minutes, 0);
  }

  // A remote caller on COM1; the line starts as a host leaves it, DTR and
  // RTS up.
  machine::TestLine& open(bool interrupt_driver, bool local = false) {
    auto owned = std::make_unique<machine::TestLine>();
    owned->dtr_ = owned->rts_ = true;
    line = owned.get();
    machine::com_bind(0, std::move(owned));
    kit::pcboard_sys_state.local_connect = local;
    kit::comm.bios_comm = !interrupt_driver;
    kit::comm.com_port = 0;
    kit::com_open();
    return *line;
  }

  // Lets the line's bytes in: a safe point for the interrupt, a poll for the
  // BIOS path. Each pass is 10 ms of test time.
  static void settle(int passes = 4) {
    for (int i = 0; i < passes; ++i) {
      kit::yield_time();
      kit::com_data_ready();
    }
  }

  // Everything the receive ring holds.
  static std::string received() {
    std::string got;
    while (kit::com_data_ready()) got += static_cast<char>(kit::com_receive());
    return got;
  }

  static std::int64_t elapsed_ms() { return machine::clock_test_elapsed_ms(); }

  machine::TestLine* line = nullptr;
};

TEST_F(SerialPort, CtrlSHoldsOutputUntilAnyByteWhichIsConsumed) {
  machine::TestLine& caller = open(true);
  kit::com_send("abc");
  settle();
  EXPECT_EQ(caller.take_sent(), "abc");
  caller.feed("\x13");
  settle();
  EXPECT_TRUE(kit::comm.output_paused);
  kit::com_send("def");
  settle();
  EXPECT_EQ(caller.take_sent(), "");
  EXPECT_EQ(kit::com_queued(), 3);
  caller.feed("x");
  settle();
  EXPECT_FALSE(kit::comm.output_paused);
  EXPECT_EQ(caller.take_sent(), "def");
  EXPECT_EQ(received(), "");  // the byte that resumed is not input
}

TEST_F(SerialPort, NoPauseWhileTheDoorWaitsForAKey) {
  machine::TestLine& caller = open(true);
  kit::comm.pause_char = 255;  // as get_key sets it
  caller.feed("\x13\xFF\r");
  settle();
  EXPECT_FALSE(kit::comm.output_paused);
  EXPECT_EQ(received(), "\x13\xFF\r");
}

TEST_F(SerialPort, CtrlKEmptiesQueuedOutputAndStuffsAReturn) {
  machine::TestLine& caller = open(true);
  caller.cts_ = false;  // the modem holds output, so some is queued
  kit::com_send("queued for the caller");
  settle();
  ASSERT_EQ(kit::com_queued(), 21);
  caller.feed("\x0b");
  settle();
  EXPECT_EQ(kit::com_queued(), 0);
  EXPECT_EQ(kit::output.line_counter, 2000);
  EXPECT_EQ(kit::output.type_ahead, "\r");
  EXPECT_EQ(received(), "");
  caller.cts_ = true;
  settle();
  EXPECT_EQ(caller.take_sent(), "");
}

// What each path delivers of the caller's control bytes: the interrupt
// driver filters, the BIOS path passes everything (a 227 then reads like a
// lost carrier to the reader, which is Part of the key input's work).
TEST_F(SerialPort, ReceivedBytesOnEachPath) {
  struct Row {
    const char* name;
    bool interrupt_driver;
    bool seven_bit;
    std::string sent;
    std::string delivered;
  };
  const Row rows[] = {
      {"interrupt driver drops 227", true, false,
       "a\xE3"
       "b",
       "ab"},
      {"interrupt driver keeps high bytes", true, false, "\xC4\xFF", "\xC4\xFF"},
      {"interrupt driver strips them for seven bits", true, true, "\xC1\xB2", "A2"},
      {"BIOS path filters nothing", false, false, "\x13\x0b\xE3z", "\x13\x0b\xE3z"},
      {"BIOS path never strips", false, true, "\xC1", "\xC1"},
  };
  for (const Row& r : rows) {
    SetUp();
    machine::TestLine& caller = open(r.interrupt_driver);
    kit::comm.seven_bit = r.seven_bit;
    caller.feed(r.sent);
    settle(8);
    EXPECT_EQ(received(), r.delivered) << r.name;
    EXPECT_EQ(kit::output.line_counter, 0) << r.name;
  }
}

TEST_F(SerialPort, BiosPathHasNoPauseHandling) {
  machine::TestLine& caller = open(false);
  caller.feed("\x13");
  settle();
  kit::com_send("still sent");
  EXPECT_FALSE(kit::comm.output_paused);
  EXPECT_EQ(caller.take_sent(), "still sent");
  EXPECT_EQ(received(), "\x13");
}

TEST_F(SerialPort, FullReceiveRingKeepsTheOlderBytes) {
  for (bool interrupt_driver : {true, false}) {
    SetUp();
    machine::TestLine& caller = open(interrupt_driver);
    std::string first;
    for (int i = 0; i < 3000; ++i) first += static_cast<char>('a' + i % 26);
    caller.feed(first + "LOST");
    // The BIOS path takes one byte per poll.
    settle(interrupt_driver ? 40 : 3100);
    EXPECT_EQ(received(), first) << interrupt_driver;
    caller.feed("new");
    settle(8);
    EXPECT_EQ(received(), "new") << interrupt_driver;
  }
}

TEST_F(SerialPort, CloseRestoresThePortOnceAndLaterOutputUsesTheBios) {
  const std::uint8_t mask_before = machine::port_in(kControllerMask);
  machine::TestLine& caller = open(true);
  EXPECT_NE(machine::get_vector(kCom1Vector), nullptr);
  EXPECT_EQ(machine::port_in(kControllerMask) & kIrq4, 0);
  EXPECT_NE(machine::port_in(kCom1ModemControl) & kOut2, 0);
  kit::com_close();
  EXPECT_TRUE(kit::comm.bios_comm);
  EXPECT_EQ(machine::get_vector(kCom1Vector), nullptr);
  EXPECT_EQ(machine::port_in(kControllerMask), mask_before);
  EXPECT_EQ(machine::port_in(kCom1ModemControl) & kOut2, 0);
  kit::com_close();
  EXPECT_EQ(machine::port_in(kControllerMask), mask_before);
  kit::com_send("after close");
  settle();
  EXPECT_EQ(caller.take_sent(), "after close");
  EXPECT_TRUE(caller.dtr_);
}

TEST_F(SerialPort, CloseWithoutOpenTouchesNothing) {
  auto owned = std::make_unique<machine::TestLine>();
  machine::TestLine& caller = *owned;
  machine::com_bind(0, std::move(owned));
  const std::uint8_t modem_control = machine::port_in(kCom1ModemControl);
  kit::pcboard_sys_state.local_connect = false;
  kit::comm.bios_comm = false;
  kit::com_close();
  EXPECT_TRUE(kit::comm.bios_comm);
  EXPECT_EQ(machine::port_in(kCom1ModemControl), modem_control);
  kit::com_lower_dtr();  // no port chosen yet: no I/O at all
  EXPECT_EQ(machine::port_in(kCom1ModemControl), modem_control);
  EXPECT_EQ(caller.sent(), "");
}

TEST_F(SerialPort, DtrFollowsTheDoorOnlyForARemoteCaller) {
  for (bool interrupt_driver : {true, false}) {
    SetUp();
    machine::TestLine& remote = open(interrupt_driver);
    kit::com_lower_dtr();
    EXPECT_FALSE(remote.dtr_) << interrupt_driver;
    kit::com_raise_dtr();
    EXPECT_TRUE(remote.dtr_ && remote.rts_) << interrupt_driver;
    kit::com_close();

    SetUp();
    machine::TestLine& local = open(interrupt_driver, true);
    EXPECT_EQ(kit::comm.com_port, -1);
    kit::com_lower_dtr();
    EXPECT_TRUE(local.dtr_) << interrupt_driver;
    kit::com_close();
    EXPECT_TRUE(local.dtr_) << interrupt_driver;
  }
}

TEST_F(SerialPort, LocalCallerRunsNoPump) {
  open(true, true);
  kit::com_send("q");
  kit::com_data_ready();
  EXPECT_EQ(kit::com_queued(), 1);
}

TEST_F(SerialPort, EveryTextIsQueuedWholeAndLeavesInOrder) {
  machine::TestLine& caller = open(true);
  caller.write_room_ = 0;  // a caller not reading: the socket is full
  std::string all;
  for (int i = 0; i < 40; ++i) {
    std::string text(200, static_cast<char>('A' + i % 26));
    all += text;
    if (i == 10) caller.write_room_ = -1;
    kit::com_send(text);
    EXPECT_LE(kit::com_queued(), 2955);
  }
  kit::com_drain();
  EXPECT_EQ(kit::com_queued(), 0);
  EXPECT_EQ(caller.take_sent(), all);
}

// Output the caller holds (Ctrl-S, CTS low, a socket that takes nothing):
// waits go on while the caller has time, end with a lost carrier, and give
// the output up after 30 s without progress once the caller is out of time
// or being logged off.
TEST_F(SerialPort, HeldOutputAndTheWaitsForIt) {
  enum class Hold { cts, ctrl_s, full_socket };
  enum class Wait { drain, throttle, send };
  struct Row {
    const char* name;
    Hold hold;
    Wait wait;
    int time_allowed;
    bool logging_off;
    std::int64_t release_ms;       // 0: never
    std::int64_t drop_carrier_ms;  // 0: never
    bool all_sent;
    std::int64_t min_ms;
    std::int64_t max_ms;
  };
  const Row rows[] = {
      {"CTS back after 20 s", Hold::cts, Wait::drain, 60, false, 20000, 0, true, 20000, 20100},
      {"held 10 minutes with time left", Hold::ctrl_s, Wait::drain, 60, false, 600000, 0, true, 600000, 600100},
      // The minute runs out 60 s in; the time-limit message may wait its own
      // 30 s for room in the ring.
      {"out of time, CTS never back", Hold::cts, Wait::drain, 1, false, 0, 0, false, 60000, 90100},
      {"out of time, Ctrl-S never released", Hold::ctrl_s, Wait::drain, 1, false, 0, 0, false, 60000, 90100},
      {"out of time, caller not reading", Hold::full_socket, Wait::drain, 1, false, 0, 0, false, 60000, 90100},
      {"being logged off", Hold::cts, Wait::drain, 60, true, 0, 0, false, 30000, 30100},
      {"line end throttle, logged off", Hold::cts, Wait::throttle, 60, true, 0, 0, false, 30000, 30100},
      {"text into a full ring, logged off", Hold::ctrl_s, Wait::send, 60, true, 0, 0, false, 30000, 30100},
      {"carrier lost while held", Hold::cts, Wait::drain, 60, false, 0, 5000, false, 5000, 5100},
  };
  for (const Row& r : rows) {
    SetUp();
    kit::sys_set_word(kit::sys_field::time_allowed, static_cast<std::int16_t>(r.time_allowed));
    kit::time_limits.logoff_pending = r.logging_off;
    machine::TestLine& caller = open(true);
    if (r.hold == Hold::cts) caller.cts_ = false;
    if (r.hold == Hold::full_socket) caller.write_room_ = 0;
    if (r.hold == Hold::ctrl_s) {
      caller.feed("\x13");
      settle(1);
    }
    const std::int64_t start = elapsed_ms();
    auto release = [](void* context) {
      auto* l = static_cast<machine::TestLine*>(context);
      l->cts_ = true;
      l->write_room_ = -1;
      l->feed(" ");
    };
    auto drop = [](void* context) { static_cast<machine::TestLine*>(context)->carrier_ = false; };
    if (r.release_ms > 0) machine::clock_schedule(r.release_ms, release, &caller);
    if (r.drop_carrier_ms > 0) machine::clock_schedule(r.drop_carrier_ms, drop, &caller);

    // 2750 bytes: over both marks, and more than the line's own buffer holds.
    std::string text(250, 'x');
    std::string all;
    for (int i = 0; i < 11; ++i) {
      kit::com_send(text);
      all += text;
    }
    if (r.wait == Wait::drain) kit::com_drain();
    if (r.wait == Wait::throttle) kit::com_throttle();
    if (r.wait == Wait::send) {
      kit::com_send("last");
      kit::com_drain();
    }

    const std::int64_t took = elapsed_ms() - start;
    EXPECT_GE(took, r.min_ms) << r.name;
    EXPECT_LE(took, r.max_ms) << r.name;
    if (r.all_sent) {
      EXPECT_EQ(kit::com_queued(), 0) << r.name;
      EXPECT_EQ(caller.take_sent(), all) << r.name;
    } else {
      EXPECT_EQ(kit::com_queued(), 0) << r.name;
      EXPECT_FALSE(kit::comm.output_paused) << r.name;
      EXPECT_TRUE(kit::time_limits.logoff_pending || r.drop_carrier_ms > 0) << r.name;
    }
  }
}

// The BIOS service gives up on a byte the line will not take; a caller who
// never reads costs the door one such wait, not one per byte.
TEST_F(SerialPort, BiosPathDropsOutputForACallerWhoNeverReads) {
  machine::TestLine& caller = open(false);
  caller.write_room_ = 0;
  const std::string text(250, 'x');
  for (int i = 0; i < 40; ++i) kit::com_send(text);  // 10,000 bytes
  EXPECT_EQ(caller.sent(), "");
  caller.write_room_ = -1;
  kit::com_send("read again");
  const std::string sent = caller.take_sent();
  EXPECT_EQ(sent.substr(sent.size() - 10), "read again");
  EXPECT_LT(sent.size(), 2000u);  // what waited in the line's own buffer, and the new text
}

TEST_F(SerialPort, IgnoringCtsSendsWhileItIsLow) {
  machine::TestLine& caller = open(true);
  caller.cts_ = false;
  kit::comm.ignore_cts = true;
  kit::com_send("ATH1\r");
  kit::com_drain();
  EXPECT_EQ(caller.take_sent(), "ATH1\r");
}

// Without the door's own local copy the BIOS service shows what is sent;
// each whole escape sequence is rubbed out again, escape through letter.
TEST_F(SerialPort, BiosSendWithoutLocalEchoErasesEscapeSequences) {
  machine::TestLine& caller = open(false);
  kit::comm.local_echo = false;
  platform::local_write("ABCDEFGHIJKLMNO");
  kit::com_send("\x1b[0mZ\x1b[1;31m");
  EXPECT_EQ(caller.take_sent(), "\x1b[0mZ\x1b[1;31m");
  // 4 and 7 bytes of sequence: 11 of the 15 letters go.
  EXPECT_EQ(machine::video_row_text(0).substr(0, 16), "ABCD            ");
  EXPECT_EQ(platform::screen_column(), 5);
}

}  // namespace
