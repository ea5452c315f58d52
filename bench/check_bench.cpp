// ringindex --check over a fleet of boards on the loopback, each on a
// 127.x address of its own and a port among many: a tenth refuse, a tenth
// accept and never speak, the rest show a screen of colour and wait. The
// fleet is one process with one poll loop; the check is the real program.
//
// Reported: the check's time against the ideal, the time it cannot avoid
// (each silent board's time-out and each screen's second of quiet, spread
// over the connections in flight), and its peak memory against the same
// program's for --version, run alongside. Target: within 1.5 times the
// ideal, every board's result right.
//
//   check_bench [BUILD_DIR [BOARDS [PARALLEL [TIMEOUT_SECONDS]]]]
//   (BUILD_DIR defaults to the folder above this program's; 2000 boards,
//   64 at once, 3 s.)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "listing/check_results.h"
#include "listing/record_file.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { refuses, silent, screen };

struct Board {
  std::string host;
  int port = 0;
  Kind kind = Kind::screen;
};

// About 2 KB of a board's welcome, as ANSI boards draw it.
std::string screen_of(int n) {
  std::string s = "\x1b[2J\x1b[H\x1b[1;36m";
  for (int row = 0; row < 20; ++row) {
    s += "\x1b[" + std::to_string(row % 7 + 31) + "m\xb3 Board " + std::to_string(n) + " row " +
         std::to_string(row) +
         " \xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
         "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
         "\xcd\xcd\xcd\xcd\xcd\xb3\r\n";
  }
  return s + "\x1b[0mPress any key ";
}

std::vector<Board> fleet_of(int count) {
  std::vector<Board> boards;
  for (int i = 0; i < count; ++i) {
    Board b;
    b.host = "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    b.port = 23000 + i % 97;
    b.kind = i % 10 == 0 ? Kind::refuses : i % 10 == 1 ? Kind::silent : Kind::screen;
    boards.push_back(b);
  }
  return boards;
}

void raise_open_files(rlim_t wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The fleet: listens on every board that does not refuse, takes every
// connection, sends the screen boards' screens, and holds every connection
// until the check closes it. Tells `ready` once it listens.
[[noreturn]] void run_fleet(const std::vector<Board>& boards, int ready) {
  raise_open_files(20000);
  std::vector<pollfd> fds;
  std::vector<int> board_of;  // a listener's board, -1 for a connection
  for (std::size_t i = 0; i < boards.size(); ++i) {
    if (boards[i].kind == Kind::refuses) continue;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(boards[i].port));
    ::inet_pton(AF_INET, boards[i].host.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
      std::perror(("fleet: " + boards[i].host).c_str());
      ::_exit(1);
    }
    fds.push_back({fd, POLLIN, 0});
    board_of.push_back(static_cast<int>(i));
  }
  (void)!::write(ready, "r", 1);
  ::close(ready);
  char buffer[4096];
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    const std::size_t count = fds.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (board_of[i] >= 0) {
        const int c = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) continue;
        if (boards[static_cast<std::size_t>(board_of[i])].kind == Kind::screen) {
          const std::string s = screen_of(board_of[i]);
          (void)!::send(c, s.data(), s.size(), MSG_NOSIGNAL);
        }
        fds.push_back({c, POLLIN, 0});
        board_of.push_back(-1);
      } else if (::recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;  // poll passes over it; the slot is not reused
      }
    }
  }
}

struct Timed {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

Timed run_program(const std::vector<std::string>& arguments) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Timed t;
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.peak_kb = usage.ru_maxrss;
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path build = argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path();
  const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int parallel = argc > 3 ? std::atoi(argv[3]) : 64;
  const int timeout = argc > 4 ? std::atoi(argv[4]) : 3;
  const std::string ringindex = (build / "indexer" / "ringindex").string();
  const std::vector<Board> boards = fleet_of(count);

  char folder_template[] = "/tmp/check-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(folder_template);
  const std::string listing_path = (folder / "ringvale.txt").string();
  {
    listing::RecordFile f;
    if (listing::create_listing_file(f, listing_path) != 0) return 1;
    for (std::size_t i = 0; i < boards.size(); ++i) {
      listing::ListingRecord r;
      r.area_code = "201";
      r.line_1 = "(201) 555-" + std::to_string(1000 + i % 9000) + "  Bench Board " + std::to_string(i);
      r.line_2 = "      telnet://" + boards[i].host + ":" + std::to_string(boards[i].port);
      listing::write_listing_record(f, r);
    }
    listing::close_record_file(f);
  }

  int ready[2];
  if (::pipe(ready) != 0) return 1;
  const pid_t fleet = ::fork();
  if (fleet == 0) {
    ::close(ready[0]);
    run_fleet(boards, ready[1]);
  }
  ::close(ready[1]);
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1) {
    std::fprintf(stderr, "check_bench: the fleet did not start\n");
    return 1;
  }
  ::close(ready[0]);

  const Timed floor = run_program({ringindex, "--version"});
  const Timed check = run_program({ringindex, "--check", listing_path, "--allow-local", "--parallel",
                                   std::to_string(parallel), "--timeout", std::to_string(timeout)});
  ::kill(fleet, SIGKILL);
  ::waitpid(fleet, nullptr, 0);

  // Every board's result, against what it is.
  listing::CheckResults results;
  const std::string results_path = listing_path + std::string(listing::check_results_suffix);
  const bool read = listing::read_check_results(results_path, results);
  int wrong = 0;
  int silent = 0;
  int screens = 0;
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const Board& b = boards[i];
    silent += b.kind == Kind::silent;
    screens += b.kind == Kind::screen;
    auto it = results.entries.find(listing::check_key(b.host, b.port));
    listing::CheckResult r;
    const bool right = it != results.entries.end() && listing::read_check_result_at(results_path, it->second, r) &&
                       (b.kind == Kind::refuses  ? r.failure == listing::CheckFailure::refused
                        : b.kind == Kind::silent ? r.answered && r.preview.empty()
                                                 : r.answered && r.preview == screen_of(static_cast<int>(i)));
    if (!right && wrong++ < 5) std::fprintf(stderr, "check_bench: %s:%d is wrong\n", b.host.c_str(), b.port);
  }
  const double ideal = (silent * static_cast<double>(timeout) + screens * 1.0) / parallel;
  std::printf("boards %d (%d refuse, %d silent, %d with a screen), %d at once, time-out %d s\n", count,
              count - silent - screens, silent, screens, parallel, timeout);
  std::printf("check        %8.2f s   exit %d\n", check.seconds, check.status);
  std::printf("ideal        %8.2f s   ratio %.2f (target 1.5 at most)\n", ideal, check.seconds / ideal);
  std::printf("peak memory  %8ld KB  against --version %ld KB: +%ld KB\n", check.peak_kb, floor.peak_kb,
              check.peak_kb - floor.peak_kb);
  std::printf("results      %s, %d wrong\n", read ? "read" : "NOT READ", wrong);
  fs::remove_all(folder);
  return read && wrong == 0 && check.status == 0 ? 0 : 1;
}
