// test_host: a stand-in BBS host for trying the door with telnet callers.
//
//   test_host [--drop-file door32.sys|door.sys] [--nodes N] PORT BOARD_DIR [RINGDOOR [CONFIG_FILE]]
//
// Listens on 127.0.0.1:PORT (0: a free port, shown in the first line). Every
// connection is served at once as its own node, the lowest free number from 1
// to N (default 8); a caller beyond N is told so and let go. For node n the
// host writes its files into BOARD_DIR/node<n>/ and runs the door in BOARD_DIR
// with the connection:
// - PCBoard files (the default): PCBOARD.SYS for the test user (USERS record
//   2) and a PCBOARD.DAT that is BOARD_DIR's with node n of a multi-node board;
//   the door gets SYSTEM_DIR node<n> and the connection as COM1 "fd:N,telnet";
// - door32.sys: the connection handed over as comm type 2 with its descriptor;
// - door.sys: the 52-line form on COM1:, the connection as COM1 "fd:N,telnet".
// Output, one line per event, for people and for load tools:
//   test host: telnet 127.0.0.1 PORT ...
//   node n: caller connected
//   node n: door ended with exit code C: how the caller came back
//   busy: caller turned away (all N nodes in use)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/host/user_record.h"
#include "tools/host_stand_in.h"

namespace {

enum class HostFiles { pcboard, door32, door_sys };

struct Options {
  HostFiles files = HostFiles::pcboard;
  int nodes = 8;
  int port = 0;
  std::string board;
  std::string door = "ringdoor";
  std::string config = "ringdoor.cnf";
};

struct Node {
  pid_t pid = 0;
};

// A wrong command line (EX_USAGE).
constexpr int kUsageExit = 64;

constexpr const char* kUsage =
    "usage: test_host [--drop-file door32.sys|door.sys] [--nodes N] PORT BOARD_DIR [RINGDOOR [CONFIG_FILE]]\n"
    "  Serves every caller on 127.0.0.1:PORT at once, each as its own node (1 to N, default 8),\n"
    "  with its host files in BOARD_DIR/node<n>/: PCBOARD.SYS and PCBOARD.DAT (default), or the\n"
    "  drop file named. PORT 0 picks a free port. RINGDOOR defaults to ringdoor on the PATH,\n"
    "  CONFIG_FILE to ringdoor.cnf in BOARD_DIR. One line on standard output per event:\n"
    "    test host: telnet 127.0.0.1 PORT to call the door in BOARD_DIR (up to N callers at once)\n"
    "    node n: caller connected\n"
    "    node n: door ended with exit code C: how the caller came back\n"
    "    busy: caller turned away (all N nodes in use)\n"
    "  When the host ends, its doors see their callers hang up.\n";

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

std::string node_folder(const Options& o, int node) { return o.board + "/node" + std::to_string(node); }

std::string caller_name(int node) { return "TEST CALLER " + std::to_string(node); }

// The board's PCBOARD.DAT as node n of a multi-node board: line 90 on, line 91 n.
std::string node_pcboard_dat(const std::string& dat, int node) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < dat.size()) {
    std::size_t end = dat.find('\n', at);
    if (end == std::string::npos) end = dat.size();
    std::string line = dat.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  if (lines.size() < 91) lines.resize(91);
  lines[89] = "-1";
  lines[90] = std::to_string(node);
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

std::string door32_sys(int fd, int node) {
  const std::string name = caller_name(node);
  return "2\r\n" + std::to_string(fd) + "\r\n38400\r\ntest_host\r\n2\r\n" + name + "\r\ntester" +
         std::to_string(node) + "\r\n20\r\n60\r\n1\r\n" + std::to_string(node) + "\r\n";
}

std::string door_sys(int node) {
  const std::vector<std::string> lines = {"COM1:",      "38400",
                                          "8",          std::to_string(node),
                                          "38400",      "Y",
                                          "N",          "N",
                                          "Y",          caller_name(node),
                                          "Testville",  "555-0102",
                                          "555-0103",   "",
                                          "20",         "1",
                                          "12/24/26",   "3600",
                                          "60",         "GR",
                                          "23",         "N",
                                          "1",          "1",
                                          "00/00/00",   "2",
                                          "Z",          "0",
                                          "0",          "0",
                                          "9999",       "01/01/80",
                                          ".",          ".",
                                          "Test Sysop", "tester",
                                          "00:00",      "Y",
                                          "N",          "N",
                                          "7",          "0",
                                          "12/24/26",   "0",
                                          "0",          "0",
                                          "0",          "0",
                                          "0",          "0",
                                          "0",          "0"};
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// Writes node n's host files; the door's second parameter, or "" when they
// could not be written.
std::string write_host_files(const Options& o, int node, int caller) {
  const std::string folder = node_folder(o, node);
  mkdir(folder.c_str(), 0755);
  const std::string rel = "node" + std::to_string(node);
  switch (o.files) {
    case HostFiles::door32:
      return write_all(folder + "/door32.sys", door32_sys(caller, node)) ? rel + "/door32.sys" : "";
    case HostFiles::door_sys: return write_all(folder + "/door.sys", door_sys(node)) ? rel + "/door.sys" : "";
    case HostFiles::pcboard: break;
  }
  // "Telne": what telnet hosts leave in the speed fields.
  const std::string sys = tools::pcboard_sys_now(
      {.first_name = "TEST", .full_name = "TEST CALLER", .speed = "Telne", .error_corrected = true});
  const std::string dat = read_all(o.board + "/PCBOARD.DAT");
  if (!write_all(folder + "/PCBOARD.SYS", sys) || !write_all(folder + "/PCBOARD.DAT", node_pcboard_dat(dat, node)))
    return "";
  return rel;
}

pid_t start_door(const Options& o, int node, int caller) {
  const std::string second = write_host_files(o, node, caller);
  if (second.empty()) {
    std::printf("node %d: cannot write the host files in %s\n", node, node_folder(o, node).c_str());
    return -1;
  }
  pid_t child = fork();
  if (child != 0) return child;
  // A host that goes away hangs its callers up: the doors log them off.
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  int flags = fcntl(caller, F_GETFD);
  fcntl(caller, F_SETFD, flags & ~FD_CLOEXEC);
  if (o.files != HostFiles::door32) {
    std::string line = "fd:" + std::to_string(caller) + ",telnet";
    setenv("RINGDOOR_COM1", line.c_str(), 1);
  }
  // The door runs in the board folder: the listing files, Zelcolor and the
  // configuration file are there, and host paths stay well inside the 50
  // characters the door keeps.
  if (chdir(o.board.c_str()) != 0) _exit(127);
  // The door has no terminal of its own: several of them cannot share the host's.
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
  }
  execlp(o.door.c_str(), o.door.c_str(), o.config.c_str(), second.c_str(), static_cast<char*>(nullptr));
  std::perror("exec");
  _exit(127);
}

void report_end(const Options& o, int node, int status) {
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const char* how = "the caller came back";
  if (code != 0) {
    how = "the door failed (its reason is in $door.err)";
  } else if (o.files == HostFiles::pcboard) {
    std::string after = read_all(node_folder(o, node) + "/PCBOARD.SYS");
    bool blanked = after.size() >= 128 && after.find_first_not_of(' ', 9) >= 128;
    how = after.size() < 128 ? "PCBOARD.SYS is missing or short"
          : blanked          ? "caller logged off (PCBOARD.SYS blanked from byte 9)"
                             : "caller returned to the board";
  }
  std::printf("node %d: door ended with exit code %d: %s\n", node, code, how);
}

// Puts a whole decimal number from `low` to `high` in `value`; false for
// anything else ("abc", "12x", "", out of range).
bool number_argument(std::string_view text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc{} && stop == end && value >= low && value <= high;
}

std::string not_a_number(std::string_view what, std::string_view text, int low, int high) {
  return std::string(what) + " \"" + std::string(text) + "\" is not a number from " + std::to_string(low) + " to " +
         std::to_string(high);
}

// Why the command line is wrong, or an empty text when it is right.
std::string parse_options(int argc, char** argv, Options& o) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--drop-file" && i + 1 < argc) {
      std::string_view kind = argv[++i];
      if (kind == "door32.sys")
        o.files = HostFiles::door32;
      else if (kind == "door.sys")
        o.files = HostFiles::door_sys;
      else
        return "--drop-file takes door32.sys or door.sys, not \"" + std::string(kind) + "\"";
    } else if (a == "--nodes" && i + 1 < argc) {
      if (!number_argument(argv[++i], 1, 99, o.nodes)) return not_a_number("--nodes", argv[i], 1, 99);
    } else if (a == "--drop-file" || a == "--nodes") {
      return std::string(a) + " needs a value";
    } else if (a.substr(0, 2) == "--") {
      return "unknown option " + std::string(a);
    } else {
      rest.emplace_back(a);
    }
  }
  if (rest.size() < 2) return "PORT and BOARD_DIR are needed";
  if (rest.size() > 4) return "too many arguments";
  if (!number_argument(rest[0], 0, 65535, o.port)) return not_a_number("PORT", rest[0], 0, 65535);
  o.board = rest[1];
  if (rest.size() > 2) o.door = rest[2];
  if (rest.size() > 3) o.config = rest[3];
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Options o;
  if (std::string wrong = parse_options(argc, argv, o); !wrong.empty()) {
    std::fprintf(stderr, "test_host: %s\n%s", wrong.c_str(), kUsage);
    return kUsageExit;
  }
  // The door is started from inside the board folder, so a relative path to
  // it must be made absolute first.
  if (o.door.find('/') != std::string::npos) {
    char* full = realpath(o.door.c_str(), nullptr);
    if (full == nullptr) {
      std::perror(o.door.c_str());
      return 2;
    }
    o.door = full;
    std::free(full);
  }
  signal(SIGPIPE, SIG_IGN);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(o.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0) {
    std::perror("listen");
    return 1;
  }
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("test host: telnet 127.0.0.1 %d to call the door in %s (up to %d callers at once)\n",
              ntohs(address.sin_port), o.board.c_str(), o.nodes);
  if (o.files == HostFiles::pcboard && read_all(o.board + "/USERS").size() < 2 * kit::kUserRecordSize)
    std::printf(
        "warning: %s/USERS has no record 2 for the test caller; the door will stop with "
        "\"Error reading USER record\"\n",
        o.board.c_str());
  std::fflush(stdout);

  std::map<int, Node> busy;  // node number -> its door
  for (;;) {
    // Doors that have ended free their nodes.
    int status = 0;
    pid_t done;
    while ((done = waitpid(-1, &status, WNOHANG)) > 0) {
      for (auto it = busy.begin(); it != busy.end(); ++it) {
        if (it->second.pid != done) continue;
        report_end(o, it->first, status);
        busy.erase(it);
        break;
      }
    }
    std::fflush(stdout);
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) continue;
    int node = 1;
    while (busy.count(node) != 0) ++node;
    if (node > o.nodes) {
      static constexpr char kBusy[] = "All nodes are busy; call again later.\r\n";
      send(caller, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
      close(caller);
      std::printf("busy: caller turned away (all %d nodes in use)\n", o.nodes);
      continue;
    }
    std::printf("node %d: caller connected\n", node);
    std::fflush(stdout);
    pid_t child = start_door(o, node, caller);
    close(caller);
    if (child > 0) busy[node].pid = child;
  }
}
