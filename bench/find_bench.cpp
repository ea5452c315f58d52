// The find of the real door over a loopback TCP socket, against grep.
//
// A listing of 30,000 boards (bench/make_bulletin.sh, indexed by ringindex);
// the caller chooses F and types a text that no board holds. Timed from the
// caller's Enter to the arrival of the door's answer ("No board found"),
// against `grep -c -i` of the same text in the same listing file, run as a
// process from fork to exit. The two alternate; the best of each counts.
// Target: the door within 2 times grep.
//
//   find_bench [BUILD_DIR [RUNS]]
//   (BUILD_DIR defaults to the folder above this program's.)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

constexpr int kBoards = 30000;
constexpr double kTarget = 2.0;
constexpr std::string_view kText = "Zqxjv";  // on no board
const std::string kNone = "No board found for ZQXJV";

using bench::wall_seconds;

using bench::fail;
using bench::read_file;
using bench::read_until;
using bench::send_text;
using bench::write_file;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

// The bulletin indexed into find.txt, the host files, a caller on USERS
// record 2, and a configuration that turns the find on.
void prepare_board(const fs::path& build, const fs::path& board) {
  fs::create_directories(board);
  run("bash '" + std::string(SOURCE_DIR) + "/bench/make_bulletin.sh' " + std::to_string(kBoards) + " > '" +
      (board / "big.blt").string() + "'");
  run("cd '" + board.string() + "' && printf 'big.blt\\nfind.txt\\n' | '" +
      (build / "indexer" / "ringindex").string() + "' >/dev/null");
  run("'" + (build / "tools" / "make_demo_board").string() + "' '" + board.string() + "'");
  write_file(board / "ringdoor.cnf", "I\r\nFind bench\r\n\r\n\r\n\r\nfind.txt\r\nFIND=ON\r\n");
  bench::add_bench_caller(board);
}

// One find that matches nothing, from the main menu back to it.
double door_find(int sock) {
  std::string got;
  send_text(sock, "F\r");
  if (!read_until(sock, got, "Enter a name or place to find ")) fail("no find prompt");
  const double start = wall_seconds();
  send_text(sock, std::string(kText) + "\r");
  if (!read_until(sock, got, kNone)) fail("no answer to the find");
  const double seconds = wall_seconds() - start;
  send_text(sock, "\r");
  if (!read_until(sock, got, "Enter your choice ")) fail("no main menu after the find");
  return seconds;
}

// grep -c -i of the same text in the listing file, fork to exit.
double grep_count(const fs::path& listing) {
  const double start = wall_seconds();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execlp("grep", "grep", "-c", "-i", std::string(kText).c_str(), listing.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = wall_seconds() - start;
  // grep exits 1 when nothing matched, as here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) fail("grep did not run, or found the text");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path build = argc > 1 ? fs::absolute(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  char templ[] = "/tmp/find-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) fail("no temporary folder");
  const fs::path board = fs::path(templ) / "board";
  prepare_board(build, board);
  const auto listing_size = fs::file_size(board / "find.txt");

  bench::Door door = bench::start_door(build, board);
  const int sock = door.sock;
  // The caller's small sends go at once, as a telnet client's keys do.
  int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::string got;
  if (!read_until(sock, got, "Enter your choice ")) fail("no main menu");

  // LC_ALL=C for grep: its quickest case-blind search, and the same on every
  // machine.
  setenv("LC_ALL", "C", 1);
  double best_door = 1e9;
  double best_grep = 1e9;
  for (int i = 0; i < runs; ++i) {
    best_door = std::min(best_door, door_find(sock));
    best_grep = std::min(best_grep, grep_count(board / "find.txt"));
  }
  send_text(sock, "Q\r");
  read_until(sock, got, "Thank you for using");
  bench::end_door(door);

  const double ratio = best_door / best_grep;
  std::printf("find of a text on no board, %d boards (%ju bytes of listing), best of %d\n", kBoards,
              static_cast<std::uintmax_t>(listing_size), runs);
  std::printf(
      "door, Enter to answer: %.3f ms   grep -c -i: %.3f ms   ratio door / grep: %.2f (target at most %.1f) %s\n",
      best_door * 1000, best_grep * 1000, ratio, kTarget, ratio <= kTarget ? "ok" : "OVER");
  fs::remove_all(templ);
  return ratio <= kTarget ? 0 : 1;
}
