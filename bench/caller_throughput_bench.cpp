// Caller throughput and idle CPU of the real door over a loopback TCP socket.
//
// 1. A non-stop listing of 1,000 boards of one area code (a bulletin made
//    here and indexed by ringindex), timed from the first byte after the NS
//    answer to the press-enter prompt, against `cat` sending the same bytes
//    over the same kind of socket. Target: at least 100 times the byte rate
//    of a 115,200 bit/s line (11,520 bytes/s with start and stop bits).
// 2. CPU used by the door while its caller sits at the main menu, against a
//    process that only wakes every 10 ms. Target: under 1% of one core.
//
//   caller_throughput_bench [BUILD_DIR [IDLE_SECONDS [RUNS]]]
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

#include "bench/cpu_meter.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "tools/host_stand_in.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLineBytesPerSecond = 115200.0 / 10.0;
constexpr int kBoards = 1000;

using bench::wall_seconds;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "caller_throughput_bench: %s\n", why.c_str());
  std::exit(2);
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A bulletin of 1,000 boards, all of area code 201.
std::string bulletin() {
  std::string text = "                     BENCH DIRECTORY\r\n\r\n";
  char line[160];
  for (int i = 0; i < kBoards; ++i) {
    std::snprintf(line, sizeof line, "(201) 555-%04d  Bench Board %-14d Anytown, ST       2400       PCBoard\r\n", i, i);
    text += line;
    std::snprintf(line, sizeof line, "      Sysop: Pat Example   24 hrs   Board number %d of the directory\r\n", i);
    text += line;
  }
  return text;
}

// The board: host files from make_demo_board, a second USERS record for the
// caller, the door configuration (interrupt driver), the indexed bulletin.
void prepare_board(const fs::path& build, const fs::path& board) {
  fs::create_directories(board);
  write_file(board / "bench.blt", bulletin());
  write_file(board / "ringdoor.cnf", "I\r\nBench directory\r\n\r\n\r\n\r\nbench.txt\r\n");
  const std::string index = "cd '" + board.string() + "' && printf 'bench.blt\\nbench.txt\\n' | '" +
                            (build / "indexer" / "ringindex").string() + "' >/dev/null";
  if (std::system(index.c_str()) != 0) fail("ringindex failed");
  const std::string host = "'" + (build / "tools" / "make_demo_board").string() + "' '" + board.string() + "'";
  if (std::system(host.c_str()) != 0) fail("make_demo_board failed");
  std::string users = read_file(board / "USERS").substr(0, kit::kUserRecordSize);
  std::vector<std::uint8_t> caller(kit::kUserRecordSize, 0);
  kit::put_field(caller.data(), 0, 25, "BENCH CALLER");
  kit::put_field(caller.data(), kit::user_field::last_date_on, 6, "261201");
  kit::put_field(caller.data(), kit::user_field::expiration_date, 6, "000000");
  caller[kit::user_field::security_level] = 20;
  caller[kit::user_field::page_length] = 23;
  write_file(board / "USERS", users + std::string(caller.begin(), caller.end()));
}

struct Door {
  pid_t pid = -1;
  int sock = -1;
};

int listen_loopback(int* port) {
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
void loopback_pair(int* caller, int* board) {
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

Door start_door(const fs::path& build, const fs::path& board) {
  write_file(board / "PCBOARD.SYS", tools::pcboard_sys_now({.first_name = "BENCH",
                                                           .full_name = "BENCH CALLER",
                                                           .speed = "38400",
                                                           .error_corrected = false}));
  Door door;
  int board_end = -1;
  loopback_pair(&door.sock, &board_end);
  const std::string com1 = "fd:" + std::to_string(board_end);
  const std::string program = (build / "application" / "ringdoor").string();
  door.pid = fork();
  if (door.pid == 0) {
    if (chdir(board.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    fcntl(board_end, F_SETFD, 0);
    setenv("RINGDOOR_COM1", com1.c_str(), 1);
    unsetenv("RINGDOOR_COM2");
    unsetenv("ZELDEBUG");
    execl(program.c_str(), "ringdoor", "ringdoor.cnf", ".", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(board_end);
  return door;
}

// Reads until `what` has arrived (raw bytes) or 30 s pass; false then.
// `first_byte` gets the time the first byte of this wait arrived.
bool read_until(int sock, std::string& got, std::string_view what, double* first_byte = nullptr) {
  char buffer[65536];
  const double deadline = wall_seconds() + 30;
  std::size_t from = got.size();
  while (wall_seconds() < deadline) {
    if (got.find(what, from > what.size() ? from - what.size() : 0) != std::string::npos) return true;
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    if (first_byte != nullptr && got.size() == from) *first_byte = wall_seconds();
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return false;
}

void send_text(int sock, std::string_view text) {
  if (send(sock, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) fail("send failed");
}

int end_door(Door& door) {
  close(door.sock);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(door.pid, &status, WNOHANG) == door.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(100000);
  }
  kill(door.pid, SIGKILL);
  waitpid(door.pid, &status, 0);
  return -1;
}

struct Transfer {
  double seconds;
  std::string bytes;
};

// One door run: the non-stop part of the listing, timed.
Transfer door_listing(const fs::path& build, const fs::path& board) {
  Door door = start_door(build, board);
  std::string got;
  if (!read_until(door.sock, got, "Enter your choice ")) fail("no main menu");
  send_text(door.sock, "S\r");
  if (!read_until(door.sock, got, "Enter area code to search for ")) fail("no area-code prompt");
  send_text(door.sock, "201\r");
  if (!read_until(door.sock, got, "(NS)Non-stop?  ")) fail("no More prompt");
  const std::size_t start = got.size();
  send_text(door.sock, "NS\r");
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

// User plus system CPU seconds of a process, from /proc.
double process_cpu(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) fail("cannot read the process's CPU time");
  std::string rest = stat.substr(close_paren + 2);
  // Fields after the name: state is field 3; utime and stime are 14 and 15.
  long utime = 0;
  long stime = 0;
  int field = 3;
  std::size_t at = 0;
  while (field < 14 && at != std::string::npos) {
    at = rest.find(' ', at) + 1;
    ++field;
  }
  if (std::sscanf(rest.c_str() + at, "%ld %ld", &utime, &stime) != 2) fail("cannot parse /proc stat");
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU shares of one core used by two processes over the same `seconds`.
void cpu_shares(pid_t a, pid_t b, double seconds, double* share_a, double* share_b) {
  const double a0 = process_cpu(a);
  const double b0 = process_cpu(b);
  const double wall0 = wall_seconds();
  usleep(static_cast<useconds_t>(seconds * 1e6));
  const double wall = wall_seconds() - wall0;
  *share_a = (process_cpu(a) - a0) / wall;
  *share_b = (process_cpu(b) - b0) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path build = argc > 1 ? fs::absolute(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path();
  const double idle_seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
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
  std::printf("door: %.3f ms  %.2f MB/s   cat: %.3f ms  %.2f MB/s   door rate / cat rate: %.5f\n",
              best_door * 1000, door_rate / 1e6, best_cat * 1000, cat_rate / 1e6, door_rate / cat_rate);
  const double line_ratio = door_rate / kLineBytesPerSecond;
  std::printf("door vs a 115,200 bit/s line: %.0f times (target at least 100) %s\n", line_ratio,
              line_ratio >= 100 ? "ok" : "UNDER");

  // Idle: the caller at the main menu; the baseline wakes every 10 ms.
  Door door = start_door(build, board);
  std::string got;
  if (!read_until(door.sock, got, "Enter your choice ")) fail("no main menu");
  pid_t ticker = fork();
  if (ticker == 0) {
    for (;;) {
      poll(nullptr, 0, 10);
    }
  }
  double door_share = 0;
  double ticker_share = 0;
  cpu_shares(door.pid, ticker, idle_seconds, &door_share, &ticker_share);
  kill(ticker, SIGKILL);
  waitpid(ticker, nullptr, 0);
  send_text(door.sock, "Q\r");
  read_until(door.sock, got, "Thank you for using");
  end_door(door);
  std::printf("idle at the main menu for %.0f s: door %.3f%% of one core   10 ms ticker %.3f%%   ratio %.2f\n",
              idle_seconds, door_share * 100, ticker_share * 100, ticker_share > 0 ? door_share / ticker_share : 0.0);
  std::printf("idle target under 1%% of one core: %s\n", door_share < 0.01 ? "ok" : "OVER");
  fs::remove_all(templ);
  return line_ratio >= 100 && door_share < 0.01 ? 0 : 1;
}
