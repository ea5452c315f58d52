// The real ringdoor on the demo board in LOCAL mode, under a pseudo-terminal
// as the sysop would run it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/demo_board.h"
#include "tests/support/door_board.h"
#include "tests/support/test_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads what the terminal shows until the deadline or the end of output;
// true when the end came.
bool read_terminal(int master, std::string& seen, Clock::time_point deadline, std::size_t until_size = 0) {
  char buffer[4096];
  while (Clock::now() < deadline) {
    if (until_size > 0 && seen.size() >= until_size) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return true;  // the child closed the terminal
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return false;
}

std::string first_line_of(const std::string& text, const std::string& start) {
  std::size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  std::size_t end = text.find_first_of("\r\n", at + 1);
  return text.substr(at + 1, end - at - 1);
}

// Starts ringdoor LOCAL on the demo board in `dir` under an 80x25
// pseudo-terminal; `master` gets the terminal's other side.
pid_t start_local_door(const std::string& dir, bool capture, int& master) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("TERM", "xterm", 1);
    if (capture) {
      setenv("ZELDEBUG", "ON", 1);
    } else {
      unsetenv("ZELDEBUG");
    }
    setenv("RINGDOOR_SCREEN_DUMP", (dir + "/screen.txt").c_str(), 1);
    unsetenv("RINGDOOR_COM1");
    unsetenv("RINGDOOR_COM2");
    execl(RINGDOOR_PATH, "ringdoor", "ringdoor.cnf", ".", "LOCAL", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

TEST(RingdoorTerminal, LooksUpAnAreaCodeOfTheSampleBulletinAndQuits) {
  std::string dir = test::make_temp_dir();
  test::prepare_demo_board(dir);
  if (HasFatalFailure()) return;

  int master = -1;
  pid_t child = start_local_door(dir, true, master);
  ASSERT_GE(child, 0);

  std::string seen;
  auto deadline = Clock::now() + std::chrono::seconds(30);
  // Keys typed before the door has the terminal in raw mode would be cooked.
  read_terminal(master, seen, deadline, 1);
  read_terminal(master, seen, Clock::now() + std::chrono::milliseconds(300));
  // S, the seven boards of 303 with their More prompt, the pause, Q.
  const std::string keys = "S\r303\r\r\rQ\r";
  ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  bool ended = read_terminal(master, seen, deadline);
  int status = 0;
  if (!ended) kill(child, SIGKILL);
  waitpid(child, &status, 0);
  close(master);
  ASSERT_TRUE(ended) << "the door did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::string captured = test::read_file(dir + "/DEBUG.OUT");
  std::string first_303 = first_line_of(test::read_file(dir + "/sample.blt"), "(303)");
  ASSERT_FALSE(first_303.empty());
  EXPECT_NE(captured.find(first_303.substr(0, 79)), std::string::npos);
  EXPECT_EQ(test::count_of(captured, "More: (Enter), (Y)es, (N)o, (NS)Non-stop?"), 1);
  EXPECT_NE(test::read_file(dir + "/screen.txt").find("Thank you for using"), std::string::npos);
}

// The sysop's window closes (the terminal hangs up), or the door is told to
// end: a LOCAL run ends as Q would, through the goodbye, with exit code 0.
TEST(RingdoorTerminal, ALocalRunWhoseTerminalGoesAwayEndsAsQWould) {
  struct Row {
    const char* name;
    bool close_terminal;  // else SIGTERM
  };
  for (const Row& r : {Row{"the window closes", true}, Row{"SIGTERM", false}}) {
    SCOPED_TRACE(r.name);
    std::string dir = test::make_temp_dir();
    test::prepare_demo_board(dir);
    if (HasFatalFailure()) return;
    int master = -1;
    pid_t child = start_local_door(dir, false, master);
    ASSERT_GE(child, 0);
    std::string seen;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (seen.find("Enter your choice") == std::string::npos &&
           !read_terminal(master, seen, deadline, seen.size() + 1)) {
    }
    ASSERT_NE(seen.find("Enter your choice"), std::string::npos);
    if (r.close_terminal) {
      close(master);
    } else {
      kill(child, SIGTERM);
    }
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      if (!r.close_terminal)
        read_terminal(master, seen, Clock::now() + std::chrono::milliseconds(50));
      else
        usleep(20000);
    }
    if (done != child) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    if (!r.close_terminal) close(master);
    ASSERT_EQ(done, child) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(test::read_file(dir + "/screen.txt").find("Thank you for using"), std::string::npos);
    EXPECT_EQ(test::read_file(dir + "/$door.err"), "");
  }
}

}  // namespace
