// Running the real door for the benchmarks: a board with a 1,000-board
// bulletin, a caller on a loopback TCP socket, and optionally a pseudo-terminal
// as the sysop's terminal. Header only: every bench/*.cpp is a program of its own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "tools/host_stand_in.h"

namespace bench {

namespace fs = std::filesystem;

inline double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline constexpr int kBoards = 1000;

[[noreturn]] inline void fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  std::exit(2);
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A bulletin of 1,000 boards, all of area code 201.
// `extra` (two lines) ends it when given.
inline std::string bulletin(std::string_view extra = {}) {
  std::string text = "                     BENCH DIRECTORY\r\n\r\n";
  char line[160];
  for (int i = 0; i < kBoards; ++i) {
    std::snprintf(line, sizeof line, "(201) 555-%04d  Bench Board %-14d Anytown, ST       2400       PCBoard\r\n", i,
                  i);
    text += line;
    std::snprintf(line, sizeof line, "      Sysop: Pat Example   24 hrs   Board number %d of the directory\r\n", i);
    text += line;
  }
  text += extra;
  return text;
}

// The caller the benches log in: the second record of the board's USERS file
// (make_demo_board writes the first).
inline void add_bench_caller(const fs::path& board) {
  std::string users = read_file(board / "USERS").substr(0, kit::kUserRecordSize);
  std::vector<std::uint8_t> caller(kit::kUserRecordSize, 0);
  kit::put_field(caller.data(), 0, 25, "BENCH CALLER");
  kit::put_field(caller.data(), kit::user_field::last_date_on, 6, "261201");
  kit::put_field(caller.data(), kit::user_field::expiration_date, 6, "000000");
  caller[kit::user_field::security_level] = 20;
  caller[kit::user_field::page_length] = 23;
  write_file(board / "USERS", users + std::string(caller.begin(), caller.end()));
}

// The board: host files from make_demo_board, a second USERS record for the
// caller, the door configuration (interrupt driver, then `settings`), the
// indexed bulletin (with `extra_board`'s two lines at its end).
inline void prepare_board(const fs::path& build, const fs::path& board, std::string_view settings = {},
                          std::string_view extra_board = {}) {
  fs::create_directories(board);
  write_file(board / "bench.blt", bulletin(extra_board));
  write_file(board / "ringdoor.cnf", "I\r\nBench directory\r\n\r\n\r\n\r\nbench.txt\r\n" + std::string(settings));
  const std::string index = "cd '" + board.string() + "' && printf 'bench.blt\\nbench.txt\\n' | '" +
                            (build / "indexer" / "ringindex").string() + "' >/dev/null";
  if (std::system(index.c_str()) != 0) fail("ringindex failed");
  const std::string host = "'" + (build / "tools" / "make_demo_board").string() + "' '" + board.string() + "'";
  if (std::system(host.c_str()) != 0) fail("make_demo_board failed");
  add_bench_caller(board);
}

struct Door {
  pid_t pid = -1;
  int sock = -1;      // the caller's end; -1 for a LOCAL run
  int terminal = -1;  // the sysop terminal's master side; -1 when headless
  int line_fd = -1;   // the door's end of the socket, as numbered in the door
};

// How the door is run: with a caller or LOCAL, with a sysop terminal (a
// pseudo-terminal of 80x25, TERM=xterm unless `term` says otherwise) or with standard input and output on
// /dev/null; optionally under `wrapper` (strace ... --).
struct DoorRun {
  bool local = false;
  bool console = false;
  std::string term = "xterm";  // the sysop terminal's TERM
  bool in_gnu_screen = false;  // STY set, as GNU screen sets it in its windows
  std::vector<std::string> wrapper;
};

inline int listen_loopback(int* port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    fail("cannot listen on the loopback");
  *port = ntohs(address.sin_port);
  return listener;
}

// A connected loopback pair: the caller's end and the board's end.
inline void loopback_pair(int* caller, int* board) {
  int port = 0;
  int listener = listen_loopback(&port);
  *caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(*caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("cannot connect");
  *board = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (*board < 0) fail("cannot accept");
  close(listener);
}

inline Door start_door(const fs::path& build, const fs::path& board, const DoorRun& run = {}) {
  write_file(board / "PCBOARD.SYS",
             tools::pcboard_sys_now(
                 {.first_name = "BENCH", .full_name = "BENCH CALLER", .speed = "38400", .error_corrected = false}));
  Door door;
  int board_end = -1;
  if (!run.local) loopback_pair(&door.sock, &board_end);
  const std::string com1 = "fd:" + std::to_string(board_end);
  const std::string program = (build / "application" / "ringdoor").string();
  int slave = -1;
  if (run.console) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&door.terminal, &slave, nullptr, nullptr, &size) != 0) fail("no pseudo-terminal");
    fcntl(door.terminal, F_SETFD, FD_CLOEXEC);
  }
  door.pid = fork();
  if (door.pid == 0) {
    if (chdir(board.c_str()) != 0) _exit(126);
    if (run.console) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      setenv("TERM", run.term.c_str(), 1);
      unsetenv("TMUX");
      if (run.in_gnu_screen)
        setenv("STY", "4242.bench", 1);
      else
        unsetenv("STY");
    } else {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
    }
    if (!run.local) {
      fcntl(board_end, F_SETFD, 0);
      setenv("RINGDOOR_COM1", com1.c_str(), 1);
    }
    unsetenv("RINGDOOR_COM2");
    unsetenv("ZELDEBUG");
    std::vector<std::string> args = run.wrapper;
    args.push_back(program);
    args.push_back("ringdoor.cnf");
    args.push_back(".");
    if (run.local) args.push_back("LOCAL");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  door.line_fd = board_end;
  if (board_end >= 0) close(board_end);
  if (slave >= 0) close(slave);
  return door;
}

// Reads until `what` has arrived (raw bytes) or 30 s pass; false then.
// `first_byte` gets the time the first byte of this wait arrived. Only the
// bytes that are new since the last look are searched (with the few before
// them that a match may start in), and each read takes all that is there, so
// the caller keeps up with a door that writes thousands of lines.
inline bool read_until(int sock, std::string& got, std::string_view what, double* first_byte = nullptr) {
  constexpr std::size_t kBlock = 1 << 20;
  const double deadline = wall_seconds() + 30;
  const std::size_t from = got.size();
  std::size_t searched = from;  // every match ending before this has been looked for
  for (;;) {
    const std::size_t back = std::min(searched, what.size() > 0 ? what.size() - 1 : 0);
    if (got.find(what, searched - back) != std::string::npos) return true;
    searched = got.size();
    static std::vector<char> block(kBlock);
    ssize_t n = recv(sock, block.data(), block.size(), MSG_DONTWAIT);
    if (n > 0) {
      if (first_byte != nullptr && got.size() == from) *first_byte = wall_seconds();
      got.append(block.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    const double left = deadline - wall_seconds();
    if (left <= 0) return false;
    pollfd p{sock, POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min(left * 1000, 100.0)) + 1);
  }
}

inline void send_text(int sock, std::string_view text) {
  if (send(sock, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) fail("send failed");
}

// From the main menu to a non-stop listing of area code 201: returns where in
// `got` the listing starts.
inline std::size_t start_non_stop_listing(int sock, std::string& got) {
  if (!read_until(sock, got, "Enter your choice ")) fail("no main menu");
  send_text(sock, "S\r");
  if (!read_until(sock, got, "Enter area code to search for ")) fail("no area-code prompt");
  send_text(sock, "201\r");
  if (!read_until(sock, got, "(NS)Non-stop?  ")) fail("no More prompt");
  const std::size_t start = got.size();
  send_text(sock, "NS\r");
  return start;
}

inline int end_door(Door& door) {
  if (door.sock >= 0) close(door.sock);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(door.pid, &status, WNOHANG) == door.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(100000);
  }
  kill(door.pid, SIGKILL);
  waitpid(door.pid, &status, 0);
  return -1;
}

// CPU seconds a process has run, from the scheduler's count in nanoseconds
// (/proc/PID/schedstat): clock ticks are too coarse for a door that sleeps.
inline double process_cpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(in >> ns)) fail("cannot read the process's CPU time");
  return static_cast<double>(ns) / 1e9;
}

}  // namespace bench
