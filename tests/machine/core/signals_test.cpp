// One owner of the signal dispositions: the door's uses win over the
// terminal's guard, and a give-back puts back what the program found.
#include "machine/core/signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using machine::SignalOwner;

void found_handler(int) {}
void terminal_handler(int) {}
void door_handler(int) {}

machine::SignalHandler current(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::signals_reset();
    signal(SIGUSR1, found_handler);  // what the program found
    signal(SIGUSR2, SIG_IGN);        // ignored at start, as under nohup
  }
  void TearDown() override {
    machine::signals_reset();
    signal(SIGUSR1, SIG_DFL);
    signal(SIGUSR2, SIG_DFL);
  }
};

TEST_F(Signals, TheDoorsUseWinsAndAGiveBackRestoresWhatWasFound) {
  // The terminal's guard first, then the door's own use over it.
  EXPECT_TRUE(machine::signal_take(SIGUSR1, SignalOwner::terminal, terminal_handler));
  EXPECT_TRUE(machine::signal_take(SIGUSR1, SignalOwner::door, door_handler));
  EXPECT_EQ(current(SIGUSR1), door_handler);
  // The terminal going away leaves the door's handler alone...
  machine::signal_give_back(SIGUSR1, SignalOwner::terminal);
  EXPECT_EQ(current(SIGUSR1), door_handler);
  // ...and a terminal started later cannot take it.
  EXPECT_FALSE(machine::signal_take(SIGUSR1, SignalOwner::terminal, terminal_handler));
  EXPECT_EQ(current(SIGUSR1), door_handler);
  machine::signal_give_back(SIGUSR1, SignalOwner::door);
  EXPECT_EQ(current(SIGUSR1), found_handler);
}

TEST_F(Signals, ASignalIgnoredAtStartStaysIgnoredForTheTerminal) {
  EXPECT_FALSE(machine::signal_take(SIGUSR2, SignalOwner::terminal, terminal_handler));
  EXPECT_EQ(current(SIGUSR2), SIG_IGN);
  EXPECT_TRUE(machine::signal_take(SIGUSR2, SignalOwner::door, door_handler));
  EXPECT_EQ(current(SIGUSR2), door_handler);
}

TEST_F(Signals, APauseIsPutBackAsItWas) {
  ASSERT_TRUE(machine::signal_take(SIGUSR1, SignalOwner::terminal, terminal_handler));
  const machine::SignalUse before = machine::signal_use(SIGUSR1);
  ASSERT_TRUE(machine::signal_take(SIGUSR1, SignalOwner::door, SIG_IGN));
  machine::signal_put_back(SIGUSR1, before);
  EXPECT_EQ(current(SIGUSR1), terminal_handler);
  EXPECT_EQ(machine::signal_use(SIGUSR1).owner, SignalOwner::terminal);
  machine::signal_put_back(SIGUSR1, machine::SignalUse{});
  EXPECT_EQ(current(SIGUSR1), found_handler);
}

}  // namespace
