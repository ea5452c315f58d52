// The relay of the main menu's C, through the real door: a board on the
// loopback floods a caller on a loopback socket, the door between them as a
// process (CONNECT=ON), against socat relaying the same flood in the same
// run.
//
// 1. Throughput with the sysop's screen on (a pseudo-terminal of 80x25, read
//    as fast as it comes) and off, each as a ratio of socat's rate. Target:
//    at least 0.3 with the screen on.
// 2. The door's memory: the most resident memory while a board floods, while
//    a board that never reads toggles an option without end, and while the
//    caller types megabytes at a board that never reads, each against the
//    same door's resident memory in a quiet session just before. Target:
//    within 1 MB.
// 3. How long the notice of the escape stands before the board's first
//    screen replaces it, with a caller who does not type.
//
//   relay_bench [BUILD_DIR [RUNS [MEGABYTES]]]
//   (BUILD_DIR defaults to the folder above this program's.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/door_run.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr std::string_view kBegin = "FLOOD BEGINS\r\n";
constexpr std::string_view kEnd = "FLOOD ENDS\r\n";

// A BBS screen's worth of coloured lines, repeated to `bytes`.
std::string flood_bytes(std::size_t bytes) {
  std::string block;
  char line[160];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(line, sizeof line,
                  "\x1b[1;3%dm%04d \x1b[0;36mThe quick brown fox jumps over the lazy dog \xB3 \x1b[33m%-20s\r\n",
                  1 + i % 7, i, "board text");
    block += line;
  }
  std::string text;
  text.reserve(bytes + block.size());
  while (text.size() < bytes) text += block;
  return text;
}

// What the board does with its one connection.
enum class BoardKind {
  flood,   // sends the flood between the markers, then hangs up
  storm,   // never reads; sends DO BINARY, DONT BINARY without end, then a marker
  sink,    // never reads; sends its banner and waits for the door to hang up
  banner,  // sends the flood's first marker at once, then reads until the door hangs up
};

// The board: one connection on `listener` at a time, in a thread.
struct Board {
  int listener = -1;
  int port = 0;
  BoardKind kind = BoardKind::flood;
  std::string flood;
  std::atomic<bool> done{false};
  std::thread thread;

  void serve_one() {
    done = false;
    thread = std::thread([this] {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // A board that reads (all but the storm and the sink) takes in what
      // the door says while it sends, as a telnet server does.
      const bool reads = kind == BoardKind::flood || kind == BoardKind::banner;
      auto send_all = [fd, reads](std::string_view bytes) {
        static char sink[65536];
        for (std::size_t at = 0; at < bytes.size();) {
          pollfd p{fd, static_cast<short>(POLLOUT | (reads ? POLLIN : 0)), 0};
          if (poll(&p, 1, 1000) < 0) return false;
          if ((p.revents & POLLIN) != 0 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0) return false;
          if ((p.revents & POLLOUT) == 0) continue;
          ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
          if (n <= 0) return false;
          at += static_cast<std::size_t>(n);
        }
        return true;
      };
      switch (kind) {
        case BoardKind::flood: send_all(std::string(kBegin) + flood + std::string(kEnd)); break;
        case BoardKind::banner: send_all(kBegin); break;  // then waits, below
        case BoardKind::storm: {
          std::string toggles;
          for (int i = 0; i < 10000; ++i) toggles += std::string("\xFF\xFD\x00\xFF\xFE\x00", 6);
          send_all(kBegin);
          for (int i = 0; i < 1000 && !done; ++i)  // 60 MB of toggles
            if (!send_all(toggles)) break;
          send_all(kEnd);
          break;
        }
        case BoardKind::sink: send_all(kBegin); break;
      }
      if (kind == BoardKind::storm || kind == BoardKind::sink) {
        while (!done) usleep(10000);  // reads nothing, so a hang-up is not heard
      } else if (kind == BoardKind::banner) {
        static char sink[65536];
        while (!done) {
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, 50) > 0 && recv(fd, sink, sizeof sink, 0) <= 0) break;
        }
      } else {
        // Hangs up as a server does: its last bytes go out whole.
        shutdown(fd, SHUT_WR);
        static char sink[65536];
        while (!done) {
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, 50) > 0 && recv(fd, sink, sizeof sink, 0) <= 0) break;
        }
      }
      close(fd);
    });
  }
  void finish() {
    done = true;
    if (thread.joinable()) thread.join();
  }
};

// Everything the sysop's terminal is sent, read and thrown away as it comes.
struct TerminalDrain {
  int fd;
  std::atomic<bool> stop{false};
  std::thread thread;
  explicit TerminalDrain(int terminal) : fd(terminal) {
    thread = std::thread([this] {
      static char buffer[1 << 16];
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        if (read(fd, buffer, sizeof buffer) <= 0) break;
      }
    });
  }
  ~TerminalDrain() {
    stop = true;
    thread.join();
  }
};

long resident_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Reads until `what` arrives, sampling the door's resident memory on the way.
bool read_sampling(int sock, std::string& got, std::string_view what, pid_t pid, long& most_kb) {
  const double deadline = wall_seconds() + 60;
  static std::string block(1 << 20, '\0');
  std::size_t searched = 0;
  double sampled = 0;
  for (;;) {
    const std::size_t back = std::min(searched, what.size() - 1);
    const std::size_t found = got.find(what, searched - back);
    if (found != std::string::npos) {
      got.erase(0, found + what.size());  // the next look starts after it
      return true;
    }
    searched = got.size();
    // What has been looked through is not kept: the flood is not the test.
    if (got.size() > (4u << 20)) {
      got.erase(0, got.size() - what.size());
      searched = got.size();
    }
    if (wall_seconds() - sampled > 0.01) {
      most_kb = std::max(most_kb, resident_kb(pid));
      sampled = wall_seconds();
    }
    ssize_t n = recv(sock, block.data(), block.size(), MSG_DONTWAIT);
    if (n > 0) {
      got.append(block.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    if (wall_seconds() > deadline) return false;
    pollfd p{sock, POLLIN, 0};
    poll(&p, 1, 10);
  }
}

struct DoorResult {
  double flood_seconds = 0;  // first marker to the last
  double notice_seconds = 0;
  long quiet_kb = 0;
  long most_kb = 0;
};

// One session: the main menu's C to the flood board, then back and out.
// `press_key` sends a key on the notice so the board's screen need not wait.
DoorResult door_session(const fs::path& build, const fs::path& dir, Board& board, bool console, bool press_key) {
  DoorRun run;
  run.console = console;
  Door door = start_door(build, dir, run);
  std::unique_ptr<TerminalDrain> drain;
  if (door.terminal >= 0) drain = std::make_unique<TerminalDrain>(door.terminal);
  std::string got;
  DoorResult r;
  if (!read_until(door.sock, got, "Enter your choice ")) fail("no main menu");
  send_text(door.sock, "C\r");
  if (!read_until(door.sock, got, "Enter a name or place to find ")) fail("no find prompt");
  send_text(door.sock, "Flood Board\r");
  if (!read_until(door.sock, got, "Enter the number of the board to connect to ")) fail("no board listed");
  r.quiet_kb = resident_kb(door.pid);
  board.serve_one();
  send_text(door.sock, "1\r");
  if (!read_until(door.sock, got, "come back here")) fail("no notice");
  const double notice = wall_seconds();
  if (press_key) send_text(door.sock, " ");
  r.most_kb = r.quiet_kb;
  if (!read_sampling(door.sock, got, kBegin, door.pid, r.most_kb)) fail("the board's first screen did not come");
  const double begin = wall_seconds();
  r.notice_seconds = begin - notice;
  if (board.kind == BoardKind::sink) {
    // Megabytes typed at a board that reads none of them, then the escape.
    const std::string typed(1 << 20, 'a');
    for (int i = 0; i < 16; ++i) {
      send_text(door.sock, typed);
      r.most_kb = std::max(r.most_kb, resident_kb(door.pid));
    }
  }
  if (board.kind == BoardKind::sink || board.kind == BoardKind::banner) send_text(door.sock, "\x19\x19");
  if (board.kind == BoardKind::storm || board.kind == BoardKind::flood) {
    if (!read_sampling(door.sock, got, kEnd, door.pid, r.most_kb))
      fail("the flood did not end (screen " + std::string(console ? "on" : "off") +
           "): " + got.substr(got.size() > 300 ? got.size() - 300 : 0));
    r.flood_seconds = wall_seconds() - begin;
  }
  if (board.kind == BoardKind::storm) send_text(door.sock, "\x19\x19");
  if (!read_sampling(door.sock, got, "Press (Enter) to continue:", door.pid, r.most_kb))
    fail("the relay did not end (board " + std::to_string(static_cast<int>(board.kind)) +
         "): " + got.substr(got.size() > 200 ? got.size() - 200 : 0));
  board.finish();
  send_text(door.sock, "\r");
  if (!read_until(door.sock, got, "Enter your choice ")) fail("no main menu after the relay");
  send_text(door.sock, "Q\r");
  read_until(door.sock, got, "Thank you for using");
  drain.reset();
  if (end_door(door) != 0) fail("the door did not end with exit code 0");
  if (door.terminal >= 0) close(door.terminal);
  return r;
}

// socat between the caller's socket and the board, as the door stands.
double socat_flood(Board& board) {
  int caller = -1;
  int middle = -1;
  loopback_pair(&caller, &middle);
  board.serve_one();
  const std::string target = "TCP:127.0.0.1:" + std::to_string(board.port);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(middle, 3);
    execlp("socat", "socat", "-b", "65536", "FD:3", target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(middle);
  std::string got;
  long unused = 0;
  if (!read_sampling(caller, got, kBegin, pid, unused)) fail("socat did not relay (is socat installed?)");
  const double begin = wall_seconds();
  if (!read_sampling(caller, got, kEnd, pid, unused)) fail("socat did not relay the flood");
  const double seconds = wall_seconds() - begin;
  board.finish();
  close(caller);
  waitpid(pid, nullptr, 0);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path build = argc > 1 ? fs::absolute(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::size_t megabytes = argc > 3 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[3]))) : 32;
  if (std::system("command -v socat >/dev/null") != 0) fail("socat is needed (tools/install-deps.sh)");
  signal(SIGPIPE, SIG_IGN);
  char templ[] = "/tmp/relay-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) fail("no temporary folder");
  const fs::path dir = fs::path(templ) / "board";

  Board board;
  board.listener = listen_loopback(&board.port);
  listen(board.listener, 4);
  board.flood = flood_bytes(megabytes << 20);
  const std::string address = "telnet://127.0.0.1:" + std::to_string(board.port);
  prepare_board(build, dir, "CONNECT=ON\r\nCONNECT_LOCAL=ON\r\n",
                "(201) 555-9999  Flood Board  Anytown, ST\r\n      Sysop: Pat  " + address + "\r\n");

  const double size = static_cast<double>(board.flood.size() + kEnd.size());
  double best_on = 1e9, best_off = 1e9, best_socat = 1e9;
  DoorResult flood_memory;
  for (int i = 0; i < runs; ++i) {
    board.kind = BoardKind::flood;
    DoorResult on = door_session(build, dir, board, true, true);
    DoorResult off = door_session(build, dir, board, false, true);
    best_on = std::min(best_on, on.flood_seconds);
    best_off = std::min(best_off, off.flood_seconds);
    for (const DoorResult& r : {on, off})
      if (r.most_kb - r.quiet_kb >= flood_memory.most_kb - flood_memory.quiet_kb) flood_memory = r;
    best_socat = std::min(best_socat, socat_flood(board));
  }
  const double socat_rate = size / best_socat;
  const double on_ratio = size / best_on / socat_rate;
  const double off_ratio = size / best_off / socat_rate;
  std::printf("flood: %.1f MB through the door to the caller (best of %d)\n", size / 1e6, runs);
  std::printf("socat: %.1f MB/s   door, screen on: %.1f MB/s (%.3fx)   screen off: %.1f MB/s (%.3fx)\n",
              socat_rate / 1e6, size / best_on / 1e6, on_ratio, size / best_off / 1e6, off_ratio);
  std::printf("screen on against socat: %.3f (target at least 0.3) %s\n", on_ratio,
              on_ratio >= 0.3 ? "ok" : "UNDER");

  board.kind = BoardKind::storm;
  DoorResult storm = door_session(build, dir, board, false, true);
  board.kind = BoardKind::sink;
  DoorResult sink = door_session(build, dir, board, false, true);
  bool memory_ok = true;
  auto report = [&memory_ok](const char* what, long quiet, long most) {
    const bool ok = most - quiet <= 1024;
    memory_ok = memory_ok && ok;
    std::printf("memory, %s: %ld KB quiet, %ld KB at most (+%ld KB; target at most +1024) %s\n", what, quiet, most,
                most - quiet, ok ? "ok" : "OVER");
  };
  report("a flood", flood_memory.quiet_kb, flood_memory.most_kb);
  report("an option storm from a board that never reads", storm.quiet_kb, storm.most_kb);
  report("16 MB typed at a board that never reads", sink.quiet_kb, sink.most_kb);

  board.kind = BoardKind::banner;
  DoorResult notice = door_session(build, dir, board, false, false);
  std::printf(
      "the notice of the escape stands %.2f s before the board's first screen, for a caller who does "
      "not type\n",
      notice.notice_seconds);

  close(board.listener);
  fs::remove_all(templ);
  return on_ratio >= 0.3 && memory_ok ? 0 : 1;
}
