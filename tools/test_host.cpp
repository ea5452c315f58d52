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
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr std::size_t kUserRecordSize = 400;

void put_text(std::string& image, int offset, int width, const std::string& text) {
  for (int i = 0; i < width; ++i)
    image[static_cast<std::size_t>(offset + i)] = i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ';
}

void put_word(std::string& image, int offset, int value) {
  image[static_cast<std::size_t>(offset)] = static_cast<char>(value & 0xFF);
  image[static_cast<std::size_t>(offset + 1)] = static_cast<char>((value >> 8) & 0xFF);
}

// PCBOARD.SYS for the test caller, as a host writes it before running a door.
std::string pcboard_sys_image() {
  std::string image(128, ' ');
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char logon_time[6];
  std::snprintf(logon_time, sizeof logon_time, "%02d:%02d", local.tm_hour, local.tm_min);
  put_text(image, 0, 2, "-1");   // display
  put_text(image, 2, 2, " 0");   // printer
  put_text(image, 4, 2, " 0");   // page bell
  put_text(image, 6, 2, "-1");   // caller alarm
  put_text(image, 9, 2, "-1");   // error corrected
  put_text(image, 11, 1, "Y");   // ANSI graphics
  // Equal speeds: a door waits 5 s before hanging up a modem whose DTE and
  // connect speeds differ, which a socket does not need.
  put_text(image, 13, 5, "Telne");
  put_text(image, 18, 5, "Telne");  // what telnet hosts leave in the speed field
  put_word(image, 23, 2);        // USERS record 2
  put_text(image, 25, 15, "TEST");
  put_word(image, 52, local.tm_hour * 60 + local.tm_min);
  put_word(image, 54, 0);
  put_text(image, 56, 5, logon_time);
  put_word(image, 61, 60);       // minutes allowed
  image[65] = 0;                 // conference
  put_word(image, 76, 0);
  put_word(image, 78, 0);
  put_text(image, 80, 4, "");
  put_text(image, 84, 25, "TEST CALLER");
  put_word(image, 109, 60);
  return image;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void serve(int caller, const std::string& board, const std::string& door, const std::string& config) {
  std::string sys_path = board + "/PCBOARD.SYS";
  {
    std::ofstream out(sys_path, std::ios::binary | std::ios::trunc);
    out << pcboard_sys_image();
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
  if (read_all(board + "/USERS").size() < 2 * kUserRecordSize)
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
