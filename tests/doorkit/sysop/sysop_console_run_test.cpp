// The real ringdoor with a caller on COM1 (one end of a socket pair) and the
// sysop at a pseudo-terminal: the sysop opens chat with F10, both sides type,
// ESC ends it, Alt-N sets the sysop flag and F8 logs the caller off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/demo_board.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/test_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// PCBOARD.SYS for a caller on USERS record 1, logged on now with an hour.
std::string pcboard_sys_image() {
  test::CallerFields f;
  f.error_corrected = true;
  f.dte_speed = "38400";  // the same speed on both sides: hang-up does not wait
  f.connect_speed = "38400";
  f.user_record_number = 1;
  f.first_name = "TEST";
  f.full_name = "TEST CALLER";
  test::log_on_now(f);
  return test::pcboard_sys_bytes(f);
}

// Printable text of terminal output: escape sequences and control bytes out.
std::string plain_text(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 27 && i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    if (b >= 32) text += static_cast<char>(b);
  }
  return text;
}

// The door as a child: its terminal and its caller, both read as they come.
struct DoorRun {
  pid_t child = -1;
  int terminal = -1;
  int caller = -1;
  std::string sysop_saw;
  std::string caller_saw;
  bool terminal_closed = false;
  bool caller_closed = false;

  ~DoorRun() {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (terminal >= 0) close(terminal);
    if (caller >= 0) close(caller);
  }

  // Reads both sides until `done` holds or `seconds` pass; true when it held.
  bool pump(const std::function<bool()>& done, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (Clock::now() >= deadline || (terminal_closed && caller_closed)) return done();
      pollfd fds[2] = {{terminal_closed ? -1 : terminal, POLLIN, 0}, {caller_closed ? -1 : caller, POLLIN, 0}};
      if (poll(fds, 2, 100) <= 0) continue;
      char buffer[4096];
      if (fds[0].revents != 0) {
        ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
          terminal_closed = true;
        else
          sysop_saw.append(buffer, static_cast<std::size_t>(got));
      }
      if (fds[1].revents != 0) {
        ssize_t got = read(caller, buffer, sizeof buffer);
        if (got <= 0)
          caller_closed = true;
        else
          caller_saw.append(buffer, static_cast<std::size_t>(got));
      }
    }
    return true;
  }

  bool caller_sees(std::string_view text) const { return plain_text(caller_saw).find(text) != std::string::npos; }
  bool sysop_sees(std::string_view text) const { return plain_text(sysop_saw).find(text) != std::string::npos; }

  void sysop_types(std::string_view keys) const { send(terminal, keys); }
  void caller_types(std::string_view keys) const { send(caller, keys); }
  static void send(int fd, std::string_view keys) {
    ASSERT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits for the door to end; its exit code, or -1 when it did not end in time.
  int wait_exit(int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      pump([] { return false; }, 0);
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20'000);
    }
    return -1;
  }
};

TEST(SysopConsoleRun, ChatWithTheCallerThenF8LogsOff) {
  std::string dir = test::make_temp_dir();
  test::prepare_demo_board(dir);
  if (HasFatalFailure()) return;
  const std::string sys_image = pcboard_sys_image();
  test::write_file(dir + "/PCBOARD.SYS", sys_image);

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  DoorRun run;
  run.child = forkpty(&run.terminal, nullptr, nullptr, &size);
  ASSERT_GE(run.child, 0);
  if (run.child == 0) {
    // The door's end of the pair stays open across exec as its COM1.
    int line = dup(pair[1]);
    std::string setting = "fd:" + std::to_string(line);
    setenv("RINGDOOR_COM1", setting.c_str(), 1);
    unsetenv("RINGDOOR_COM2");
    unsetenv("ZELDEBUG");
    setenv("TERM", "xterm", 1);
    setenv("RINGDOOR_SCREEN_DUMP", (dir + "/screen.txt").c_str(), 1);
    execl(RINGDOOR_PATH, "ringdoor", "ringdoor.cnf", ".", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[1]);
  run.caller = pair[0];

  ASSERT_TRUE(run.pump([&] { return run.caller_sees("Enter your choice"); }, 30)) << plain_text(run.caller_saw);

  run.sysop_types("\033[21~");  // F10 as xterm sends it
  ASSERT_TRUE(run.pump([&] { return run.caller_sees("Sysop CHAT active at"); }, 10)) << plain_text(run.caller_saw);

  run.caller_types("hello sysop");
  EXPECT_TRUE(run.pump([&] { return run.sysop_sees("hello sysop"); }, 10)) << plain_text(run.sysop_saw);
  run.sysop_types("hi caller");
  EXPECT_TRUE(run.pump([&] { return run.caller_sees("hi caller"); }, 10)) << plain_text(run.caller_saw);

  run.caller_types("\033");  // the caller's ESC does not end chat
  // Typed on its own: a byte right behind an ESC is the rest of an Alt key.
  run.pump([] { return false; }, 1);
  run.caller_types(" still");
  EXPECT_TRUE(run.pump([&] { return run.sysop_sees("hi caller still"); }, 10)) << plain_text(run.sysop_saw);
  EXPECT_FALSE(run.caller_sees("Sysop CHAT ended"));

  run.sysop_types("\033");  // alone: the key decoder's pause makes it ESC
  ASSERT_TRUE(run.pump([&] { return run.caller_sees("Sysop CHAT ended at"); }, 10)) << plain_text(run.caller_saw);
  // The interrupted menu input was answered; the menu asks again.
  std::size_t ended = plain_text(run.caller_saw).find("Sysop CHAT ended at");
  EXPECT_TRUE(run.pump(
      [&] { return plain_text(run.caller_saw).find("Enter your choice", ended) != std::string::npos; }, 10));

  run.sysop_types("\033n");  // Alt-N: the sysop wants the board next
  run.pump([] { return false; }, 1);
  run.sysop_types("\033[19~");  // F8
  EXPECT_TRUE(run.pump([&] { return run.caller_sees("Automatic Disconnect Completed!"); }, 10))
      << plain_text(run.caller_saw);
  int code = run.wait_exit(30);
  ASSERT_NE(code, -1) << "the door did not end";
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(run.pump([&] { return run.caller_closed; }, 5)) << "the caller was not hung up";

  std::string after = test::read_file(dir + "/PCBOARD.SYS");
  ASSERT_EQ(after.size(), 128u);
  EXPECT_EQ(after.substr(0, 8), sys_image.substr(0, 8));
  EXPECT_EQ(after[8], 'N');
  EXPECT_EQ(after.substr(9), std::string(119, ' '));
  std::string log = test::read_file(dir + "/CALLER");
  EXPECT_NE(log.find("Sysop CHAT active at"), std::string::npos) << log;
  EXPECT_NE(log.find("Automatic Disconnect Completed!"), std::string::npos) << log;
}

}  // namespace
