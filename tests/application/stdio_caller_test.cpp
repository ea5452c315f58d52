// The real ringdoor as today's hosts hand it a caller on standard input and
// output: a pty the host copies to and from the caller, or pipes. That is
// the caller's line: served as any caller, and never the sysop's terminal.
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
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/demo_board.h"
#include "tests/support/door_board.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/loopback.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class HandOver { pty, pipes };

// One door run: the host's side of the caller's line.
struct HostRun {
  pid_t pid = -1;
  int to_door = -1;    // the caller's keys go in here
  int from_door = -1;  // what the caller sees comes out here
  std::string seen;
  bool closed = false;

  ~HostRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (to_door >= 0) close(to_door);
    if (from_door >= 0 && from_door != to_door) close(from_door);
  }

  // Reads until `what` shows in the caller's text, the line closes or `ms` pass.
  bool shows(std::string_view what, int ms = 15000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (test::without_escapes(seen).find(what) == std::string::npos) {
      if (closed || Clock::now() >= deadline) return false;
      pollfd p{from_door, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t got = read(from_door, buffer, sizeof buffer);
      if (got <= 0)
        closed = true;
      else
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  void type(std::string_view keys) {
    ASSERT_EQ(write(to_door, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The door's exit code once it ends within `ms`, else -1.
  int exit_code(int ms = 15000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (Clock::now() < deadline) {
      shows("\x01", 20);  // keep reading: a full pty would hold the door up
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
};

// Starts the door in `dir` with `args`, its standard input and output the
// caller's, standard error a file, and SHELL and COMSPEC a script that only
// leaves a marker, so that any way to a shell shows.
void start_door(HostRun& run, const std::string& dir, HandOver how, const std::vector<std::string>& args) {
  const std::string marker_script = dir + "/shell.sh";
  test::write_file(marker_script, "#!/bin/sh\ntouch '" + dir + "/SHELL-RAN'\n");
  fs::permissions(marker_script, fs::perms::owner_all);
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int master = -1;
  pid_t child = -1;
  if (how == HandOver::pty) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    child = forkpty(&master, nullptr, nullptr, &size);
  } else {
    ASSERT_EQ(pipe(in_pipe), 0);
    ASSERT_EQ(pipe(out_pipe), 0);
    child = fork();
  }
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (how == HandOver::pipes) {
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
      close(in_pipe[1]);
      close(out_pipe[0]);
    }
    int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    setenv("TERM", "xterm", 1);
    setenv("SHELL", marker_script.c_str(), 1);
    setenv("COMSPEC", marker_script.c_str(), 1);
    unsetenv("RINGDOOR_COM1");
    unsetenv("RINGDOOR_COM2");
    unsetenv("ZELDEBUG");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>("ringdoor")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(RINGDOOR_PATH, argv.data());
    _exit(127);
  }
  ASSERT_GT(child, 0);
  run.pid = child;
  if (how == HandOver::pty) {
    run.to_door = run.from_door = master;
  } else {
    close(in_pipe[0]);
    close(out_pipe[1]);
    run.to_door = in_pipe[1];
    run.from_door = out_pipe[0];
  }
}

// DOOR32.SYS of a caller with 58 minutes on node 2 (WWIV writes them in seconds).
std::string door32(const std::string& comm_type, const std::string& handle, const std::string& software,
                   const std::string& time_left = "58") {
  return test::drop_file_text(
      test::door32_sys_lines({{1, comm_type}, {2, handle}, {4, software}, {9, time_left}, {11, "2"}}));
}

class StdioCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir();
    test::prepare_demo_board(dir_);
  }
  std::string dir_;
};

// Every host that puts its caller on standard input and output: the keys a
// sysop's terminal would take as F5 (shell), F8 (log off), Up (more time) and
// Alt-N are nothing from the caller, none leaks into the next answer, the
// status rows never reach the caller, and Q goes back to the host.
TEST_F(StdioCaller, SysopKeysFromTheCallerDoNothingAndQGoesBack) {
  if (HasFatalFailure()) return;
  struct Row {
    const char* host;
    HandOver how;
    const char* file;
    std::string text;
  };
  // A socket of the host's own that a WWIV-style DOOR32.SYS names on line 2.
  int hosts_socket[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, hosts_socket), 0);
  const Row rows[] = {
      {"WWIV: type 0 naming its own socket, a pty", HandOver::pty, "door32.sys",
       door32("0", std::to_string(hosts_socket[1]), "WWIV 5.9", "3480")},
      {"x/84 or Talisman: type 0, handle 0, a pty", HandOver::pty, "door32.sys", door32("0", "0", "x/84")},
      {"icy_board: type 0, handle 0, pipes", HandOver::pipes, "door32.sys", door32("0", "0", "icy_board")},
      {"MBSE: type 1, handle 1, the caller's tty", HandOver::pty, "door32.sys", door32("1", "1", "MBSE")},
      {"ENiGMA: type 2, handle -1, a pty", HandOver::pty, "door32.sys", door32("2", "-1", "ENiGMA 0.5")},
      {"DOOR.SYS COM1 with no line set, a pty", HandOver::pty, "door.sys", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    fs::remove(dir_ + "/SHELL-RAN");
    std::string text = r.text;
    if (text.empty()) {
      text = test::drop_file_text(test::door_sys_lines(31, {{1, "COM1"}, {19, "58"}}));
    }
    test::write_file(dir_ + "/" + r.file, text);
    HostRun run;
    start_door(run, dir_, r.how, {"ringdoor.cnf", r.file});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run.shows("Enter your choice")) << run.seen;
    run.type("\x1b[15~");  // F5
    run.type("\x1b[19~");  // F8
    run.type("\x1b[A");    // Up
    run.type("\x1bn");     // Alt-N
    run.type("H\r");
    // 58, or 57 when the clock passed a whole minute since the door started.
    ASSERT_TRUE(run.shows(" minutes left")) << test::without_escapes(run.seen);
    const std::string plain_so_far = test::without_escapes(run.seen);
    EXPECT_TRUE(plain_so_far.find("you have 58 minutes left") != std::string::npos ||
                plain_so_far.find("you have 57 minutes left") != std::string::npos)
        << plain_so_far;
    ASSERT_TRUE(run.shows("Press (Enter) to continue:")) << test::without_escapes(run.seen);
    run.type("\r");
    ASSERT_TRUE(run.shows("Enter your choice")) << test::without_escapes(run.seen);
    run.type("Q\r");
    EXPECT_EQ(run.exit_code(), 0) << test::without_escapes(run.seen);
    EXPECT_FALSE(fs::exists(dir_ + "/SHELL-RAN")) << "a key of the caller's reached a shell";
    const std::string plain = test::without_escapes(run.seen);
    EXPECT_NE(plain.find("Thank you for using"), std::string::npos);
    EXPECT_EQ(plain.find("Disconnect"), std::string::npos) << "F8 acted";
    EXPECT_EQ(plain.find("Sec0="), std::string::npos) << "the sysop's status rows reached the caller";
    EXPECT_EQ(plain.find("[15~"), std::string::npos);
  }
  close(hosts_socket[0]);
  close(hosts_socket[1]);
}

// A caller on a pty hangs up: a tty without modem lines, handed over as a
// serial line (MBSE) or as standard input and output, tells of it by itself.
TEST_F(StdioCaller, APtyCallerWhoHangsUpIsLoggedOff) {
  if (HasFatalFailure()) return;
  struct Row {
    const char* host;
    std::string text;
  };
  const Row rows[] = {
      {"MBSE: type 1, handle 1", door32("1", "1", "MBSE")},
      {"x/84: type 0, handle 0", door32("0", "0", "x/84")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    fs::remove(dir_ + "/ringdoor2.log");
    test::write_file(dir_ + "/door32.sys", r.text);
    HostRun run;
    start_door(run, dir_, HandOver::pty, {"ringdoor.cnf", "door32.sys"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run.shows("Enter your choice")) << test::without_escapes(run.seen);
    close(run.to_door);
    run.to_door = run.from_door = -1;
    EXPECT_EQ(run.exit_code(), 0);
    const std::string log = test::read_file(dir_ + "/ringdoor2.log");
    EXPECT_NE(log.find("Carrier Lost ..."), std::string::npos) << log;
  }
}

// A file that cannot be used on a caller's stdio: one plain line for the
// caller at once, with nothing of the host's, and the reason for the sysop.
TEST_F(StdioCaller, AFileThatCannotBeUsedTellsTheCallerAtOnceAndTheSysopWhy) {
  if (HasFatalFailure()) return;
  test::write_file(dir_ + "/door32.sys", test::drop_file_text({"0", "0", "38400", "x/84"}));
  HostRun run;
  start_door(run, dir_, HandOver::pipes, {"ringdoor.cnf", "door32.sys"});
  if (HasFatalFailure()) return;
  // Well before a 15-second pause for a report nobody reads would end.
  EXPECT_EQ(run.exit_code(12000), 99);
  run.shows("\x01", 200);
  EXPECT_EQ(test::without_escapes(run.seen), "\r\nSorry, this door cannot start now. Returning to the board.\r\n");
  const std::string reason = test::read_file(dir_ + "/$door.err");
  EXPECT_NE(reason.find("door32.sys line 5: missing"), std::string::npos) << reason;
  // Standard error is not the caller's here: the sysop finds it there too.
  EXPECT_NE(test::read_file(dir_ + "/stderr.txt").find("door32.sys line 5: missing"), std::string::npos);
}

// A host that listens and waits for the door to call it (ENiGMA's socket
// mode): --connect PORT makes that connection the caller's line, raw.
TEST_F(StdioCaller, ConnectMakesTheHostsWaitingPortTheCallersLine) {
  if (HasFatalFailure()) return;
  int port = 0;
  int listener = test::loopback_listener(port);
  ASSERT_GE(listener, 0);
  test::write_file(dir_ + "/door32.sys", door32("2", "-1", "ENiGMA 0.5"));
  HostRun run;
  start_door(run, dir_, HandOver::pty, {"--connect", std::to_string(port), "ringdoor.cnf", "door32.sys"});
  if (HasFatalFailure()) return;
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 15000), 1) << "the door did not call";
  HostRun caller;  // the connection, as the host relays it
  caller.to_door = caller.from_door = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_TRUE(caller.shows("Enter your choice")) << caller.seen;
  EXPECT_EQ(caller.seen.find('\xff'), std::string::npos) << "no telnet on a line that is not telnet";
  caller.type("Q\r");
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_TRUE(caller.shows("Thank you for using"));
  // The caller is on a line of its own: the terminal is the sysop's, and mirrors the caller's screen.
  EXPECT_NE(test::without_escapes(run.seen).find("Enter your choice"), std::string::npos);
}

}  // namespace
