#include "machine/core/wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "machine/core/clock.h"
#include "machine/line/pc_ports.h"
#include "machine/line/serial.h"
#include "tests/support/test_machine.h"

namespace {

// A wait that should end at once is given this long: a wait that does not
// end early comes back false, and the test fails on the result, not on time.
constexpr std::int64_t kLongMs = 20'000;

struct Peer {
  int ours = -1;
  int theirs = -1;
  int calls = 0;
  std::string got;
  bool unwatch_on_hang_up = true;
  Peer() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0) {
      ours = fds[0];
      theirs = fds[1];
    }
  }
  ~Peer() {
    machine::wait_unwatch_fd(ours);
    if (ours >= 0) close(ours);
    if (theirs >= 0) close(theirs);
  }
};

void on_ready(void* context) {
  auto* peer = static_cast<Peer*>(context);
  ++peer->calls;
  char bytes[64];
  ssize_t n = read(peer->ours, bytes, sizeof bytes);
  if (n > 0) peer->got.append(bytes, static_cast<std::size_t>(n));
  if (n == 0 && peer->unwatch_on_hang_up) machine::wait_unwatch_fd(peer->ours);
}

std::int64_t soon() { return machine::monotonic_ms() + kLongMs; }
std::int64_t now() { return machine::monotonic_ms(); }

class Wait : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    machine::clock_use_real();
  }
  void TearDown() override {
    machine::wait_reset();
    machine::clock_reset();
    machine::serial_reset();
  }
};

TEST_F(Wait, WatchedDescriptorRunsItsCallbackUntilUnwatched) {
  Peer peer;
  machine::wait_watch_fd(peer.ours, on_ready, &peer);
  EXPECT_FALSE(machine::wait_for_events(now())) << "nothing to read: the deadline";
  EXPECT_EQ(peer.calls, 0);

  ASSERT_EQ(write(peer.theirs, "key", 3), 3);
  EXPECT_TRUE(machine::wait_for_events(soon()));
  EXPECT_EQ(peer.got, "key");

  machine::wait_unwatch_fd(peer.ours);
  ASSERT_EQ(write(peer.theirs, "more", 4), 4);
  EXPECT_FALSE(machine::wait_for_events(now()));
  EXPECT_EQ(peer.calls, 1);
}

TEST_F(Wait, OutputWantedWakesForRoom) {
  Peer peer;
  machine::wait_watch_fd(peer.ours, on_ready, &peer);
  EXPECT_FALSE(machine::wait_for_events(now()));
  machine::wait_want_output(peer.ours, true);
  EXPECT_TRUE(machine::wait_for_events(soon())) << "an empty socket has room";
  EXPECT_EQ(peer.calls, 1);
  machine::wait_want_output(peer.ours, false);
  EXPECT_FALSE(machine::wait_for_events(now()));
}

TEST_F(Wait, HangUpIsReportedAndACallbackThatIgnoresItCannotSpin) {
  for (bool unwatch : {true, false}) {
    Peer peer;
    peer.unwatch_on_hang_up = unwatch;
    machine::wait_watch_fd(peer.ours, on_ready, &peer);
    close(peer.theirs);
    peer.theirs = -1;
    EXPECT_TRUE(machine::wait_for_events(soon())) << unwatch;
    EXPECT_EQ(peer.calls, 1) << unwatch;
    machine::wait_for_events(now());
    // Told twice at most, then it sits out; nothing else is ready.
    EXPECT_FALSE(machine::wait_for_events(now() + 50)) << unwatch;
    EXPECT_LE(peer.calls, 2) << unwatch;
    machine::wait_reset();
  }
}

TEST_F(Wait, WakeEndsTheWaitBeforeOrDuringIt) {
  machine::wait_wake();
  EXPECT_TRUE(machine::wait_for_events(soon())) << "woken before it began";
  EXPECT_FALSE(machine::wait_for_events(now())) << "a wake counts once";

  // From a signal handler, while the wait sleeps.
  struct sigaction action {};
  struct sigaction old {};
  action.sa_handler = [](int) { machine::wait_wake(); };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // poll() is not restarted anyway; the wake must not depend on it
  ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 20'000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  EXPECT_TRUE(machine::wait_for_events(soon()));
  sigaction(SIGALRM, &old, nullptr);
}

// Sleeping in the kernel, as the thread's status in /proc says.
bool thread_sleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t end_of_name = text.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < text.size() && text[end_of_name + 2] == 'S';
}

// Another thread (no signal to break the poll() by itself) wakes the wait
// once it sleeps: only the pipe can end it.
TEST_F(Wait, WakeFromAnotherThreadEndsASleepingWait) {
  const pid_t waiter = gettid();
  std::atomic<bool> done = false;
  std::thread waker([&] {
    while (!done && !thread_sleeps(waiter)) std::this_thread::yield();
    machine::wait_wake();
  });
  const bool woken = machine::wait_for_events(soon());
  done = true;
  waker.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(machine::wait_for_events(now())) << "a wake counts once";
}

// The kernel refusing the poll() (here more descriptors than the process may
// have) is no deadline: the door would spin on it.
void wait_with_more_descriptors_than_allowed() {
  Peer a;
  Peer b;
  machine::wait_watch_fd(a.ours, on_ready, &a);
  machine::wait_watch_fd(b.ours, on_ready, &b);
  machine::wait_for_events(now());  // the wake pipe is open
  rlimit one{};
  one.rlim_cur = one.rlim_max = 1;
  setrlimit(RLIMIT_NOFILE, &one);
  machine::wait_for_events(soon());
}

TEST_F(Wait, PollThatFailsStopsTheProgram) {
  EXPECT_DEATH(wait_with_more_descriptors_than_allowed(), "the wait failed: poll");
}

TEST(WaitTimeout, RoundsUpToTheNextMillisecond) {
  struct Row {
    std::int64_t deadline_ms;
    std::int64_t now_ns;
    int timeout;
  };
  // A fraction of a millisecond away is slept for, not polled for again; a
  // deadline reached or passed is polled for with 0; an hour at most.
  const Row rows[] = {
      {1000, 999'700'000, 1},   {1000, 998'000'001, 2},   {1000, 998'000'000, 2},
      {1000, 1'000'000'000, 0}, {1000, 1'500'000'000, 0}, {10'000'000, 0, 3'600'000},
  };
  for (const Row& r : rows)
    EXPECT_EQ(machine::wait_timeout_ms(r.deadline_ms, r.now_ns), r.timeout) << r.deadline_ms << " " << r.now_ns;
}

void set_flag(void* context) { *static_cast<bool*>(context) = true; }

// The door's serial driver in small: files what the receive interrupt brings.
constexpr std::uint16_t com1 = machine::com_wiring[0].base;
std::string driver_ring;
void driver_receive() {
  while (machine::port_in(com1 + machine::uart_lsr) & machine::lsr_data_ready)
    driver_ring += static_cast<char>(machine::port_in(com1 + machine::uart_rbr));
  machine::port_out(machine::pic_command, machine::pic_eoi);
}

// What the door holds of the caller's bytes: the driver's ring, or (BIOS
// path) what the UART has for the next receive.
std::string taken_in(bool driver) {
  if (driver) return driver_ring;
  std::string s;
  while (machine::port_in(com1 + machine::uart_lsr) & machine::lsr_data_ready)
    s += static_cast<char>(machine::port_in(com1 + machine::uart_rbr));
  return s;
}

// Before a wait sleeps, its safe point hands the gathered prompt to the line
// and takes in what the caller has sent. A caller who answers at once has
// answered by then: those bytes have arrived, though the descriptor will not
// say so again, and the wait must not sleep on it. Bytes the door has only
// not read yet are nothing new and end no wait.
TEST_F(Wait, AnAnswerTakenInJustBeforeTheSleepEndsTheWait) {
  struct Row {
    const char* option;
    bool driver;  // interrupt driven, or the BIOS path
  };
  const std::string prompt = "Enter area code: ";
  for (const Row& row : {Row{"", false}, Row{",telnet", true}}) {
    Peer caller;
    machine::serial_reset();
    machine::com_bind(0, machine::line_open("fd:" + std::to_string(caller.ours) + row.option, nullptr));
    driver_ring.clear();
    if (row.driver) {
      machine::set_vector(machine::com_wiring[0].vector, driver_receive);
      machine::port_out(com1 + machine::uart_mcr, machine::port_in(com1 + machine::uart_mcr) | machine::mcr_out2);
      machine::port_out(com1 + machine::uart_ier, machine::ier_rx);
      machine::port_out(machine::pic_data, machine::port_in(machine::pic_data) & ~machine::pic_irq_bit(4));
    }
    // No line end: held.
    for (char c : prompt) machine::port_out(com1 + machine::uart_thr, static_cast<std::uint8_t>(c));
    ASSERT_EQ(write(caller.theirs, "212\r", 4), 4);

    bool slept = false;
    machine::clock_schedule(kLongMs, set_flag, &slept);
    machine::machine_yield(2 * kLongMs);
    EXPECT_FALSE(slept) << row.option << ": the answer was in hand and the wait slept on";
    char sent[256];
    ssize_t n = read(caller.theirs, sent, sizeof sent);
    EXPECT_NE(std::string(sent, n > 0 ? static_cast<std::size_t>(n) : 0).find(prompt), std::string::npos);

    // The answer still unread, nothing new: the wait sleeps until what is due.
    machine::clock_use_real();  // drops the first action
    bool due = false;
    machine::clock_schedule(20, set_flag, &due);
    machine::machine_yield(kLongMs);
    EXPECT_TRUE(due) << row.option << ": bytes held are no arrival";
    EXPECT_EQ(taken_in(row.driver), "212\r") << row.option;

    machine::clock_use_real();
    machine::serial_reset();
  }
}

}  // namespace
