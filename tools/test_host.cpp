// test_host: a stand-in BBS host for trying the door with telnet callers.
//
//   test_host PORT BOARD_DIR [RINGDOOR [CONFIG_FILE]]
//
// Listens on 127.0.0.1:PORT. For each caller it writes PCBOARD.SYS for a test
// user (USERS record 2) into BOARD_DIR, runs the door with the connection as
// COM1 ("fd:N,telnet"), waits for it, and says how the caller came back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "doorkit/host/user_record.h"
#include "tools/host_stand_in.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void serve(int caller, const std::string& board, const std::string& door, const std::string& config) {
  std::string sys_path = board + "/PCBOARD.SYS";
  {
    std::ofstream out(sys_path, std::ios::binary | std::ios::trunc);
    // "Telne": what telnet hosts leave in the speed fields.
    out << tools::pcboard_sys_now(
        {.first_name = "TEST", .full_name = "TEST CALLER", .speed = "Telne", .error_corrected = true});
  }
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return;
  }
  if (child == 0) {
    int flags = fcntl(caller, F_GETFD);
    fcntl(caller, F_SETFD, flags & ~FD_CLOEXEC);
    std::string line = "fd:" + std::to_string(caller) + ",telnet";
    setenv("RINGDOOR_COM1", line.c_str(), 1);
    // The door runs in the board folder, so "." is its SYSTEM_DIR: host paths
    // stay well inside the 50 characters the door keeps.
    if (chdir(board.c_str()) != 0) _exit(127);
    execl(door.c_str(), door.c_str(), config.c_str(), ".", static_cast<char*>(nullptr));
    std::perror("exec");
    _exit(127);
  }
  close(caller);
  int status = 0;
  waitpid(child, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::string after = read_all(sys_path);
  bool blanked = after.size() >= 128 && after.find_first_not_of(' ', 9) >= 128;
  std::printf("door ended with exit code %d: %s\n", code,
              code != 0          ? "the door failed (its reason is in $door.err)"
              : after.size() < 128 ? "PCBOARD.SYS is missing or short"
              : blanked          ? "caller logged off (PCBOARD.SYS blanked from byte 9)"
                                 : "caller returned to the board");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT BOARD_DIR [RINGDOOR [CONFIG_FILE]]\n", argv[0]);
    return 2;
  }
  int port = std::atoi(argv[1]);
  std::string board = argv[2];
  // The door is started from inside the board folder, so a relative path to
  // it must be made absolute first.
  std::string door = argc > 3 ? argv[3] : "ringdoor";
  if (door.find('/') != std::string::npos) {
    char* full = realpath(door.c_str(), nullptr);
    if (full == nullptr) {
      std::perror(door.c_str());
      return 2;
    }
    door = full;
    std::free(full);
  }
  std::string config = argc > 4 ? argv[4] : "ringdoor.cnf";

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("test host: telnet 127.0.0.1 %d to call the door in %s\n", port, board.c_str());
  if (read_all(board + "/USERS").size() < 2 * kit::kUserRecordSize)
    std::printf("warning: %s/USERS has no record 2 for the test caller; the door will stop with "
                "\"Error reading USER record\"\n",
                board.c_str());
  std::fflush(stdout);
  for (;;) {
    int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller < 0) continue;
    std::printf("caller connected\n");
    std::fflush(stdout);
    serve(caller, board, door, config);
  }
}
