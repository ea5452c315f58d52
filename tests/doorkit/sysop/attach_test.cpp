// ringdoor --attach end to end: a headless caller run (the caller on a socket
// pair) and the sysop's console in a pseudo-terminal, or a viewer on the
// console socket that stops reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/pc/video.h"
#include "machine/term/console_socket.h"
#include "tests/support/demo_board.h"
#include "tests/support/door_board.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/test_machine.h"

namespace {

// A bare --attach as root sees every other user's doors: a machine where the
// package's units or another user have doors running cannot show the test's
// alone. This process's own folder is not one the test's --attach sees.
bool other_doors_running() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  std::string error;
  const std::string own = machine::console_socket_folder(false, error);
  for (const std::string& folder : machine::console_socket_folders()) {
    if (folder == own) continue;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
      if (entry.is_socket(ignored) && machine::console_socket_alive(entry.path().string())) return true;
  }
  return false;
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using test::kAreaPrompt;
using test::kMenuPrompt;
using test::kMore;
using test::kPressEnter;

// One end of a conversation (the caller's socket, the console's terminal):
// what came so far, and a wait for a text to show after the last one found.
class Peer {
 public:
  explicit Peer(int fd = -1) : fd_(fd) {}
  ~Peer() {
    if (fd_ >= 0) close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  void adopt(int fd) { fd_ = fd; }
  // Closed and forgotten, ready to adopt another.
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    closed_ = false;
    raw_.clear();
    matched_ = 0;
  }
  int fd() const { return fd_; }

  // Reads what is there; false once the other side has closed.
  bool read_some(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return !closed_;
    char bytes[65536];
    ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n <= 0)
      closed_ = true;  // a pty master reads EIO once the child is gone
    else
      raw_.append(bytes, static_cast<std::size_t>(n));
    return !closed_;
  }

  bool wait_for(std::string_view what, int ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      std::string shown = test::without_escapes(raw_);
      std::size_t at = shown.find(what, matched_);
      if (at != std::string::npos) {
        matched_ = at + what.size();
        return true;
      }
      if (closed_ || Clock::now() >= deadline) return false;
      read_some(50);
    }
  }

  void read_to_end(int ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!closed_ && Clock::now() < deadline) read_some(50);
  }

  bool send(std::string_view bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  std::string text() const { return test::without_escapes(raw_); }
  const std::string& raw() const { return raw_; }

 private:
  int fd_;
  bool closed_ = false;
  std::string raw_;
  std::size_t matched_ = 0;
};

// Waits for a child's exit code: -1 when it had not ended by the deadline.
int exit_code(pid_t pid, int ms = 20000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(20000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Attach : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::make_temp_dir();
    test::prepare_demo_board(dir);
    if (HasFatalFailure()) return;
    run_dir = dir + "/run";
    ASSERT_EQ(mkdir(run_dir.c_str(), 0700), 0);
    socket_path = run_dir + "/ringvale/1";
    test::CallerFields f;
    f.connect_speed = "38400";  // as the DTE speed: no wait before the hang-up
    f.user_record_number = 2;
    f.first_name = "TEST";
    f.full_name = "TEST CALLER";
    test::log_on_now(f);
    test::write_file(dir + "/PCBOARD.SYS", test::pcboard_sys_bytes(f));
  }

  void TearDown() override {
    for (pid_t pid : {door_pid, console_pid})
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
  }

  // The door with no terminal, the caller on the test's end of a socket pair;
  // run as `user` when given (the test then runs as root).
  void start_door(uid_t user = 0) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    door_pid = fork();
    if (door_pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      fcntl(pair[1], F_SETFD, 0);
      setenv("RINGDOOR_COM1", ("fd:" + std::to_string(pair[1])).c_str(), 1);
      setenv("RINGDOOR_SCREEN_DUMP", (dir + "/screen.txt").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
      unsetenv("RINGDOOR_COM2");
      unsetenv("ZELDEBUG");
      if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(126);
      execl(RINGDOOR_PATH, "ringdoor", "ringdoor.cnf", ".", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pair[1]);
    caller.adopt(pair[0]);
    ASSERT_TRUE(caller.wait_for(kMenuPrompt)) << caller.text();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(socket_path) && Clock::now() < deadline) usleep(20000);
    ASSERT_TRUE(fs::exists(socket_path));
  }

  // `ringdoor --attach [TARGET]` (no target: the only door running) in an
  // 80x25 terminal.
  void start_console(const std::string& target = {}) {
    if (target.empty() && other_doors_running()) GTEST_SKIP() << "other doors are running here";
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    console_pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(console_pid, 0);
    if (console_pid == 0) {
      setenv("TERM", "xterm", 1);
      setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
      if (target.empty()) execl(RINGDOOR_PATH, "ringdoor", "--attach", static_cast<char*>(nullptr));
      execl(RINGDOOR_PATH, "ringdoor", "--attach", target.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    console.adopt(master);
    // Drawn once the terminal is in raw mode, so keys typed after it are raw.
    ASSERT_TRUE(console.wait_for("Node 1: your keys go to the door.")) << console.text();
  }

  std::string dir;
  std::string run_dir;
  std::string socket_path;
  pid_t door_pid = -1;
  pid_t console_pid = -1;
  Peer caller;
  Peer console;
};

TEST_F(Attach, SysopWatchesChatsAndLogsTheCallerOff) {
  start_door();
  if (HasFatalFailure()) return;
  start_console();
  if (HasFatalFailure() || IsSkipped()) return;
  // The whole screen, status rows included, drawn on attaching.
  ASSERT_TRUE(console.wait_for("(Home)=Help")) << console.text();
  for (std::string_view shown : {std::string_view("Select one of the following"), kMenuPrompt,
                                 std::string_view("TEST CALLER"), std::string_view("(Home)=Help")})
    EXPECT_NE(console.text().find(shown), std::string::npos) << shown << "\n" << console.text();

  console.send("\033[5~");  // PgUp: the areas status
  EXPECT_TRUE(console.wait_for("M.........1.........2.........3")) << console.text();

  console.send("\033[21~");  // F10
  EXPECT_TRUE(console.wait_for("Press (ESC) to exit chat mode.")) << console.text();
  ASSERT_TRUE(caller.wait_for("Sysop CHAT active at")) << caller.text();
  console.send("hello caller");
  EXPECT_TRUE(caller.wait_for("hello caller")) << caller.text();
  // No blanks: a blank over a blank cell is not drawn again.
  caller.send("hi-sysop-42");
  EXPECT_TRUE(console.wait_for("hi-sysop-42")) << console.text();
  console.send("\033");  // ESC alone ends the chat
  EXPECT_TRUE(caller.wait_for("Sysop CHAT ended at")) << caller.text();
  EXPECT_EQ(caller.text().find("Press (ESC)"), std::string::npos);  // the sysop's hint only

  console.send("\033[19~");  // F8
  EXPECT_TRUE(caller.wait_for("Automatic Disconnect Completed!")) << caller.text();
  caller.read_to_end();
  EXPECT_EQ(exit_code(door_pid), 0);
  console.read_to_end();
  EXPECT_EQ(exit_code(console_pid), 0);
  // The terminal given back, with one line on how the run ended.
  EXPECT_NE(console.raw().find("\033[?1049l"), std::string::npos);
  EXPECT_NE(console.text().find("The door on node 1 ended: the caller was logged off (exit code 0)."),
            std::string::npos)
      << console.text();
  EXPECT_FALSE(fs::exists(socket_path));
}

TEST_F(Attach, DetachLeavesTheDoorRunning) {
  start_door();
  if (HasFatalFailure()) return;
  start_console();
  if (HasFatalFailure() || IsSkipped()) return;
  console.send("\x1d");  // Ctrl-]
  console.read_to_end();
  EXPECT_EQ(exit_code(console_pid), 0);
  EXPECT_NE(console.text().find("Detached from node 1; the door goes on."), std::string::npos) << console.text();
  caller.send("Q\r");
  EXPECT_TRUE(caller.wait_for("Thank you for using")) << caller.text();
  caller.read_to_end();
  EXPECT_EQ(exit_code(door_pid), 0);
  EXPECT_FALSE(fs::exists(socket_path));
}

// Root reaches a door of the board's user by its socket, or by its folder
// (the only door there), though neither is root's own.
TEST_F(Attach, RootAttachesToAnotherUsersDoorByItsSocketOrFolder) {
  if (!test::acts_as_any_user()) GTEST_SKIP() << "needs root to run the door as another user";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
  start_door(kNobody);
  if (HasFatalFailure()) return;
  struct stat st {};
  ASSERT_EQ(stat(socket_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  for (const std::string& target : {socket_path, run_dir + "/ringvale"}) {
    SCOPED_TRACE(target);
    start_console(target);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(console.wait_for("(Home)=Help")) << console.text();
    console.send("\x1d");  // Ctrl-]
    console.read_to_end();
    EXPECT_EQ(exit_code(console_pid), 0);
    EXPECT_NE(console.text().find("Detached from node 1; the door goes on."), std::string::npos) << console.text();
    console.reset();
  }
  caller.send("Q\r");
  caller.read_to_end();
  EXPECT_EQ(exit_code(door_pid), 0);
}

TEST_F(Attach, ViewerThatStopsReadingDoesNotHoldUpALongListing) {
  start_door();
  if (HasFatalFailure()) return;
  Peer viewer(machine::console_socket_connect(socket_path));
  ASSERT_GE(viewer.fd(), 0);
  std::string join;
  machine::console_message(join, 'A', {});
  ASSERT_TRUE(viewer.send(join));
  // Listings until the viewer's socket is full and stays full for a whole
  // listing: the door then skipped its frames and still served the caller.
  int queued_before = -1;
  bool backed_up = false;
  for (int listing = 0; listing < 60 && !backed_up; ++listing) {
    ASSERT_TRUE(caller.send("S\r"));
    ASSERT_TRUE(caller.wait_for(kAreaPrompt)) << listing;
    ASSERT_TRUE(caller.send("212\r"));
    ASSERT_TRUE(caller.wait_for(kMore)) << listing;
    ASSERT_TRUE(caller.send("NS\r"));
    ASSERT_TRUE(caller.wait_for(kPressEnter)) << listing;
    int queued = 0;
    ioctl(viewer.fd(), FIONREAD, &queued);
    backed_up = queued > 0 && queued == queued_before;
    queued_before = queued;
    ASSERT_TRUE(caller.send("\r"));
    ASSERT_TRUE(caller.wait_for(kMenuPrompt)) << listing;
  }
  ASSERT_TRUE(backed_up);

  // Reading again, the viewer gets what waited and then the screen as it is.
  std::string stream;
  std::size_t taken = 0;
  machine::VideoPage page;
  bool current = false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!current && Clock::now() < deadline) {
    viewer.read_some(50);
    stream.append(viewer.raw(), taken);
    taken = viewer.raw().size();
    char type = 0;
    std::string payload;
    while (machine::console_take_message(stream, type, payload)) {
      if (type != 'P') continue;
      ASSERT_TRUE(machine::console_page_from_payload(payload, page));
      std::string rows;
      for (const auto& row : page.cells)
        for (const machine::Cell& cell : row) rows += static_cast<char>(cell.ch);
      current = rows.find("Enter your choice") != std::string::npos && rows.find("(Home)=Help") != std::string::npos;
    }
  }
  EXPECT_TRUE(current);

  caller.send("Q\r");
  caller.read_to_end();
  EXPECT_EQ(exit_code(door_pid), 0);
  viewer.read_to_end();
  EXPECT_NE(viewer.raw().find("The door on node 1 ended: the caller went back to the board (exit code 0)."),
            std::string::npos);
}

}  // namespace

namespace {

// What a bare `ringdoor --attach` says with `run` as its runtime folder,
// and how it ended.
std::string bare_attach(const std::string& run, int& status) {
  const std::string command = "XDG_RUNTIME_DIR='" + run + "' '" + RINGDOOR_PATH + "' --attach 2>&1";
  std::string said;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) {
    status = -1;
    return said;
  }
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) said += line;
  status = pclose(out);
  return said;
}

// Root's bare --attach looks in every other user's socket folder too, and
// names each door's caller where its node keeps a status record. Part of the
// test above: its sockets must not be there while that one runs.
void root_lists_the_doors_of_every_user() {
  constexpr uid_t kNobody = 65534;
  const std::string folder = "/tmp/ringvale-" + std::to_string(kNobody);
  if (fs::exists(folder)) return;  // that user's own
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder + "/node1").c_str(), 0700), 0);
  test::write_file(
      folder + "/node1/ringdoor.nod",
      std::to_string(getpid()) + "\r\n/var/lib/ringvale\r\n1\r\nGUEST\r\nat the main menu\r\n06:40\r\n");
  std::vector<int> fds;
  for (const char* node : {"1", "2"}) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", folder.c_str(), node);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    fds.push_back(fd);
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    EXPECT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  const std::string run = test::make_temp_dir(false);
  int status = 0;
  const std::string said = bare_attach(run, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(said.find("Doors running:\n"), 0u) << said;
  EXPECT_NE(said.find("\n  " + folder + "/1  GUEST, at the main menu since 06:40\n"), std::string::npos) << said;
  EXPECT_NE(said.find("\n  " + folder + "/2\n"), std::string::npos) << said;
  EXPECT_NE(said.find("Attach to one with: ringdoor --attach SOCKET\n"), std::string::npos) << said;
  for (int fd : fds) close(fd);
  fs::remove_all(folder);
  fs::remove_all(run);
}

// Without a node, --attach picks the only door running; with none, or
// several, it says so and attaches to nothing.
TEST(AttachWithoutNode, NamesTheDoorsRunningWhenItCannotPickOne) {
  const std::string run = test::make_temp_dir(false);
  const std::string folder = run + "/ringvale";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  if (other_doors_running()) GTEST_SKIP() << "other doors are running here";
  auto listening = [&](const std::string& name, bool live) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", folder.c_str(), name.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (live) {
      EXPECT_EQ(listen(fd, 4), 0);
      return fd;
    }
    close(fd);  // a socket left by a killed door
    return -1;
  };
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, bool>> sockets;
    const char* says;
  };
  const Row rows[] = {
      {"none", {}, "ringdoor: no door is running for this user"},
      {"a stale one", {{"1", false}}, "ringdoor: no door is running for this user"},
      {"two",
       {{"2", true}, {"1", false}, {"10", true}},
       "Doors running on the nodes: 10 2\nAttach to one with: ringdoor --attach NODE"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<int> fds;
    for (const auto& [name, live] : r.sockets) fds.push_back(listening(name, live));
    int status = 0;
    const std::string said = bare_attach(run, status);
    EXPECT_EQ(said, std::string(r.says) + "\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    for (int fd : fds)
      if (fd >= 0) close(fd);
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
  }
  if (test::acts_as_any_user()) root_lists_the_doors_of_every_user();
}

}  // namespace
