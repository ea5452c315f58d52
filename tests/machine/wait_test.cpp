/*
 * Drives the machine layer's wait loop with real descriptors and signals. Each test registers one
 * end of a socket pair with a callback, makes something happen at the other end, and reads the
 * outcome from two places: the result of the wait, true for an event and false for the deadline,
 * and what the callback recorded in its Peer. The watch list outlives a single wait, so the
 * fixture resets it after each test.
 */
#include "machine/wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "machine/clock.h"
#include "tests/support/test_machine.h"

namespace {

// A wait that should end at once is given this long: a wait that does not
// end early comes back false, and the test fails on the result, not on time.
constexpr std::int64_t kLongMs = 20'000;

// Both ends are non-blocking, so a callback run with nothing to read gets -1 from read() instead
// of hanging the test.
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
  // Unwatching comes before close(): the system may reuse a closed number, and the registered
  // context points at this object.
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
  // A read of 0 is the other end's hang-up. It stays readable for good, so leaving it watched is
  // what tempts a loop to spin.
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
  // Room to write alone caused this call; the read inside it found no bytes.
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
    // Keeps the destructor from closing the same number twice.
    peer.theirs = -1;
    EXPECT_TRUE(machine::wait_for_events(soon())) << unwatch;
    EXPECT_EQ(peer.calls, 1) << unwatch;
    // The result is left unchecked because it may differ between the passes: only the descriptor
    // still watched can be reported again.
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
  // 20,000 microseconds is 20 ms, far inside the 20-second deadline; with it_interval zero the
  // alarm fires once.
  timer.it_value.tv_usec = 20'000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  EXPECT_TRUE(machine::wait_for_events(soon()));
  // Restored only after the wait, since SIGALRM's default action would end the process.
  sigaction(SIGALRM, &old, nullptr);
}

}  // namespace
