// load_callers: many scripted telnet callers at once against the test host.
//
//   load_callers [--callers N] [--seconds T] [--area CODE] TEST_HOST BOARD_DIR RINGDOOR
//
// Starts TEST_HOST with 2N nodes (at most 99) on a free port for the board in BOARD_DIR and
// runs N callers for T seconds (defaults 40 and 30). Each caller goes round
// and round: the main menu, S and the area code (default 212), the first
// page of the listing, NS for the rest non-stop, Enter at the end, Q, and the
// door's hang-up; a round still going at the end is finished. Then it prints
// the sessions served, the failures with their reasons, the first-page
// latency (from the area code's Enter to the More prompt) at p50 and p99,
// the CPU of the doors and the host per session, and the doors still running
// a few seconds after the last caller. Exit code 0 when nothing failed and no
// door was left behind.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMenuPrompt = "Enter your choice ";
constexpr std::string_view kAreaPrompt = "Enter area code to search for ";
constexpr std::string_view kMorePrompt = "More: (Enter), (Y)es, (N)o, (NS)Non-stop?  ";
constexpr std::string_view kEnterPrompt = "Press (Enter) to continue:";
// Longest wait for any one step; the door answers in milliseconds when well.
constexpr auto kStepTimeout = std::chrono::seconds(15);

struct Options {
  int callers = 40;
  int seconds = 30;
  std::string area = "212";
  std::string host;
  std::string board;
  std::string door;
};

struct Results {
  std::mutex lock;
  int sessions = 0;
  std::vector<double> first_page_ms;
  std::vector<double> menu_ms;          // connect to the main menu
  std::vector<double> hang_up_ms;       // Q to the hang-up
  std::map<std::string, int> failures;  // reason -> count

  void fail(const std::string& reason) {
    std::lock_guard<std::mutex> guard(lock);
    ++failures[reason];
  }
};

// One caller's connection: bytes from the door with its telnet commands taken
// out, searched for the next prompt.
class Call {
 public:
  explicit Call(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Call() {
    if (fd_ >= 0) close(fd_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool send_text(std::string_view text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // Waits for `text` after what was matched last; "" when found, else why not.
  std::string expect(std::string_view text) {
    const auto until = Clock::now() + kStepTimeout;
    for (;;) {
      std::size_t at = seen_.find(text, from_);
      if (at != std::string::npos) {
        from_ = at + text.size();
        return "";
      }
      if (closed_) {
        if (seen_.find("All nodes are busy") != std::string::npos) return "turned away: all nodes busy";
        return "connection closed before \"" + std::string(text) + "\"";
      }
      if (!receive(until)) return "no \"" + std::string(text) + "\" within 15 s";
    }
  }

  // Waits for the door to hang up.
  std::string expect_close() {
    const auto until = Clock::now() + kStepTimeout;
    while (!closed_)
      if (!receive(until)) return "no hang-up within 15 s of Q";
    return "";
  }

 private:
  bool receive(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
      return true;
    }
    const std::size_t before = seen_.size();
    for (ssize_t i = 0; i < n; ++i) take(static_cast<unsigned char>(buffer[i]));
    answer_probe(before);
    return true;
  }

  // The door asks where the cursor is when a caller arrives; a terminal
  // answers at once, and so does this caller, as a CP437 terminal would, so
  // that it does not hold the door for the time an unanswered probe waits.
  void answer_probe(std::size_t from) {
    const std::size_t start = from >= 3 ? from - 3 : 0;
    for (std::size_t at = seen_.find("\x1b[6n", start); at != std::string::npos;
         at = seen_.find("\x1b[6n", at + 1)) {
      if (at + 4 <= from) continue;
      send_text(answers_ == 0 ? "\x1b[5;3R" : "\x1b[1;1R");
      ++answers_;
    }
  }

  // The door's telnet offers are not answered: a caller that ignores them
  // gets the same bytes. They are only taken out of the text.
  void take(unsigned char b) {
    switch (state_) {
      case 0:
        if (b == 255)
          state_ = 1;
        else
          seen_ += static_cast<char>(b);
        break;
      case 1:
        if (b == 255) {
          seen_ += static_cast<char>(b);
          state_ = 0;
        } else if (b == 250)
          state_ = 3;
        else if (b >= 251)
          state_ = 2;
        else
          state_ = 0;
        break;
      case 2: state_ = 0; break;
      case 3:
        if (b == 255) state_ = 4;
        break;
      default: state_ = b == 240 ? 0 : 3; break;
    }
  }

  int fd_ = -1;
  std::string seen_;
  std::size_t from_ = 0;
  bool closed_ = false;
  int state_ = 0;
  int answers_ = 0;  // to the probe: the first before its clear, the second after
};

// One round; "" when it went the whole way, else the reason it did not.
std::string one_session(int port, const Options& o, Results& results) {
  const auto dialled = Clock::now();
  Call call(port);
  if (!call.connected()) return "cannot connect";
  std::string why;
  if (!(why = call.expect(kMenuPrompt)).empty()) return why;
  const double menu = std::chrono::duration<double, std::milli>(Clock::now() - dialled).count();
  call.send_text("S\r");
  if (!(why = call.expect(kAreaPrompt)).empty()) return why;
  const auto asked = Clock::now();
  call.send_text(o.area + "\r");
  if (!(why = call.expect(kMorePrompt)).empty()) return why;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
  call.send_text("NS\r");
  if (!(why = call.expect(kEnterPrompt)).empty()) return why;
  call.send_text("\r");
  if (!(why = call.expect(kMenuPrompt)).empty()) return why;
  call.send_text("Q\r");
  const auto quit = Clock::now();
  if (!(why = call.expect_close()).empty()) return why;
  const double hang_up = std::chrono::duration<double, std::milli>(Clock::now() - quit).count();
  std::lock_guard<std::mutex> guard(results.lock);
  results.first_page_ms.push_back(ms);
  results.menu_ms.push_back(menu);
  results.hang_up_ms.push_back(hang_up);
  ++results.sessions;
  return "";
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Processes whose parent is `parent`.
int children_of(pid_t parent) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid ...: the name may hold blanks, so read after ')'.
    std::size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
      ++count;
  }
  closedir(proc);
  return count;
}

bool parse(int argc, char** argv, Options& o) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--callers" && i + 1 < argc)
      o.callers = std::atoi(argv[++i]);
    else if (a == "--seconds" && i + 1 < argc)
      o.seconds = std::atoi(argv[++i]);
    else if (a == "--area" && i + 1 < argc)
      o.area = argv[++i];
    else if (a.substr(0, 2) == "--")
      return false;
    else
      rest.emplace_back(a);
  }
  if (rest.size() != 3 || o.callers < 1 || o.callers > 99 || o.seconds < 1) return false;
  o.host = rest[0];
  o.board = rest[1];
  o.door = rest[2];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs("usage: load_callers [--callers N (1-99)] [--seconds T] [--area CODE] TEST_HOST BOARD_DIR RINGDOOR\n",
               stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);

  // The host, with its report lines on a pipe.
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return 1;
  // A caller calls again the moment the door hangs up, but the host frees a
  // node only once it has seen that door's exit; spare nodes keep that
  // moment from turning the caller away.
  const std::string nodes = std::to_string(std::min(99, 2 * o.callers));
  pid_t host = fork();
  if (host == 0) {
    dup2(out[1], 1);
    execl(o.host.c_str(), o.host.c_str(), "--nodes", nodes.c_str(), "0", o.board.c_str(), o.door.c_str(),
          static_cast<char*>(nullptr));
    std::perror(o.host.c_str());
    _exit(127);
  }
  close(out[1]);
  FILE* host_out = fdopen(out[0], "r");
  char line[512];
  int port = 0;
  if (std::fgets(line, sizeof line, host_out) == nullptr ||
      std::sscanf(line, "test host: telnet 127.0.0.1 %d", &port) != 1) {
    std::fprintf(stderr, "load_callers: the test host did not start\n");
    return 1;
  }

  // The host's lines: doors started and ended, and how each caller came back.
  Results results;
  std::atomic<int> connected{0};
  std::atomic<int> ended{0};
  std::thread reader([&] {
    while (std::fgets(line, sizeof line, host_out) != nullptr) {
      std::string_view text = line;
      if (text.find(": caller connected") != std::string_view::npos) ++connected;
      if (text.find(": door ended") != std::string_view::npos) {
        ++ended;
        if (text.find("caller returned to the board") == std::string_view::npos) {
          std::string how(text.substr(text.find("door ended")));
          while (!how.empty() && how.back() == '\n') how.pop_back();
          results.fail("host: " + how);
        }
      }
    }
  });

  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(o.seconds);
  std::vector<std::thread> callers;
  for (int i = 0; i < o.callers; ++i)
    callers.emplace_back([&] {
      while (Clock::now() < deadline) {
        std::string why = one_session(port, o, results);
        if (!why.empty()) results.fail("caller: " + why);
      }
    });
  for (std::thread& t : callers) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  // Every door that was started should end within moments of its Q.
  const auto grace = Clock::now() + std::chrono::seconds(5);
  while (ended < connected && Clock::now() < grace) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int left_running = children_of(host);
  kill(host, SIGTERM);
  int status = 0;
  waitpid(host, &status, 0);
  reader.join();
  fclose(host_out);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

  int failed = 0;
  for (const auto& [reason, count] : results.failures) failed += count;
  std::printf("callers %d for %d s (%.1f s with the last rounds finished)\n", o.callers, o.seconds, elapsed);
  std::printf("sessions served: %d (%.1f a second), doors started %d, ended %d\n", results.sessions,
              results.sessions / elapsed, connected.load(), ended.load());
  std::printf("failures: %d\n", failed);
  for (const auto& [reason, count] : results.failures) std::printf("  %5d  %s\n", count, reason.c_str());
  std::printf("first page (area code's Enter to More prompt): p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              percentile(results.first_page_ms, 50), percentile(results.first_page_ms, 99),
              percentile(results.first_page_ms, 100));
  std::printf("where a session's time goes: connect to menu p50 %.1f ms, Q to hang-up p50 %.1f ms\n",
              percentile(results.menu_ms, 50), percentile(results.hang_up_ms, 50));
  std::printf("CPU per session (doors and host): %.1f ms\n",
              results.sessions > 0 ? 1000.0 * cpu / results.sessions : 0.0);
  std::printf("doors still running at the end: %d\n", left_running);
  return failed == 0 && left_running == 0 ? 0 : 1;
}
