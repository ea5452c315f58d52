// Caller throughput of the real door over a loopback TCP socket.
//
// 1. A non-stop listing of 1,000 boards of one area code (a bulletin made
//    here and indexed by ringindex), timed from the first byte after the NS
//    answer to the press-enter prompt, against `cat` sending the same bytes
//    over the same kind of socket. Target: at least 100 times the byte rate
//    of a 115,200 bit/s line (11,520 bytes/s with start and stop bits).
// (Idle CPU and the sysop's terminal are door_bench's.)
//
//   caller_throughput_bench [BUILD_DIR [RUNS]]
//   (BUILD_DIR defaults to the folder above this program's.)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench/door_run.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "tools/host_stand_in.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLineBytesPerSecond = 115200.0 / 10.0;

using namespace bench;

struct Transfer {
  double seconds;
  std::string bytes;
};

// One door run: the non-stop part of the listing, timed.
Transfer door_listing(const fs::path& build, const fs::path& board) {
  Door door = start_door(build, board);
  std::string got;
  const std::size_t start = start_non_stop_listing(door.sock, got);
  double first = 0;
  if (!read_until(door.sock, got, "Press (Enter) to continue:", &first)) fail("the listing did not end");
  const double last = wall_seconds();
  Transfer t{last - first, got.substr(start)};
  send_text(door.sock, "\rQ\r");
  read_until(door.sock, got, "Thank you for using");
  if (end_door(door) != 0) fail("the door did not end with exit code 0");
  return t;
}

// `cat` of the same bytes, the socket as its standard output.
double cat_transfer(const fs::path& file, std::size_t size) {
  int caller = -1;
  int board_end = -1;
  loopback_pair(&caller, &board_end);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(board_end, 1);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(board_end);
  char buffer[65536];
  std::size_t got = 0;
  double first = 0;
  while (got < size) {
    ssize_t n = recv(caller, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (got == 0) first = wall_seconds();
    got += static_cast<std::size_t>(n);
  }
  const double last = wall_seconds();
  close(caller);
  waitpid(pid, nullptr, 0);
  if (got != size) fail("cat sent " + std::to_string(got) + " of " + std::to_string(size) + " bytes");
  return last - first;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path build = argc > 1 ? fs::absolute(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char templ[] = "/tmp/caller-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) fail("no temporary folder");
  const fs::path board = fs::path(templ) / "board";
  prepare_board(build, board);

  // Best of `runs`, alternating door and cat so both see the same machine.
  double best_door = 1e9;
  double best_cat = 1e9;
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    Transfer t = door_listing(build, board);
    bytes = t.bytes.size();
    write_file(fs::path(templ) / "listing.bytes", t.bytes);
    best_door = std::min(best_door, t.seconds);
    best_cat = std::min(best_cat, cat_transfer(fs::path(templ) / "listing.bytes", bytes));
  }
  const double door_rate = static_cast<double>(bytes) / best_door;
  const double cat_rate = static_cast<double>(bytes) / best_cat;
  std::printf("listing: %d boards non-stop, %zu bytes to the caller (best of %d)\n", kBoards, bytes, runs);
  std::printf("door: %.3f ms  %.2f MB/s   cat: %.3f ms  %.2f MB/s   door rate / cat rate: %.5f\n", best_door * 1000,
              door_rate / 1e6, best_cat * 1000, cat_rate / 1e6, door_rate / cat_rate);
  const double line_ratio = door_rate / kLineBytesPerSecond;
  std::printf("door vs a 115,200 bit/s line: %.0f times (target at least 100) %s\n", line_ratio,
              line_ratio >= 100 ? "ok" : "UNDER");

  fs::remove_all(templ);
  return line_ratio >= 100 ? 0 : 1;
}
