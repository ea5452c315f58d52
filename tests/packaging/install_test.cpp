// What `cmake --install` puts under a staging root, and that it serves
// callers: the sample board put in place and indexed by the installed
// ringvale-board, socket callers handed to the installed door by
// ringvale-socket-door as inetd or systemd would (the connection on standard
// input and output), each on the lowest free node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/door_board.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;

int run(const std::string& command) { return std::system(command.c_str()); }

// One staged install for every test here.
class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = test::make_temp_dir(false);
    usr_ = root_ + "/usr";
    installed_ = run("cmake --install '" BUILD_DIR "' --prefix '" + usr_ + "' >/dev/null") == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void SetUp() override { ASSERT_TRUE(installed_); }

  // A board folder made by the installed ringvale-board.
  std::string put_board(const std::string& name) {
    const std::string board = root_ + "/" + name;
    fs::create_directories(board);
    EXPECT_EQ(run(usr_ + "/libexec/ringvale/ringvale-board '" + board + "' 2>/dev/null"), 0);
    return board;
  }

  static std::string root_;
  static std::string usr_;
  static bool installed_;
};

std::string Install::root_;
std::string Install::usr_;
bool Install::installed_ = false;

TEST_F(Install, FilesLandWhereDebianAndSystemdLookForThem) {
  struct Expected {
    const char* path;
    bool executable;
  };
  for (const Expected& e : {Expected{"bin/ringdoor", true},
                            {"bin/ringindex", true},
                            {"share/man/man1/ringdoor.1.gz", false},
                            {"share/man/man1/ringindex.1.gz", false},
                            {"lib/systemd/system/ringvale-door.socket", false},
                            {"lib/systemd/system/ringvale-door@.service", false},
                            {"lib/systemd/system/ringvale-check.service", false},
                            {"lib/systemd/system/ringvale-check.timer", false},
                            {"lib/sysusers.d/ringvale.conf", false},
                            {"lib/tmpfiles.d/ringvale.conf", false},
                            {"libexec/ringvale/ringvale-socket-door", true},
                            {"libexec/ringvale/ringvale-board", true},
                            {"share/doc/ringvale/copyright", false},
                            {"share/doc/ringvale/changelog.gz", false},
                            {"share/doc/ringvale/guide.md", false},
                            {"share/doc/ringvale/examples/inetd.conf", false},
                            {"share/doc/ringvale/examples/sample.cnf", false},
                            {"share/ringvale/board/acdata.a", false},
                            {"share/ringvale/board/ringdoor.cnf", false},
                            {"share/ringvale/board/sample.blt", false}}) {
    const std::string path = usr_ + "/" + e.path;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << e.path;
    EXPECT_EQ((st.st_mode & S_IXUSR) != 0, e.executable) << e.path;
  }
  // The demo points a board at its own door on 127.0.0.1; the sample offers no such board.
  EXPECT_EQ(test::read_file(usr_ + "/share/ringvale/board/sample.blt").find("127.0.0.1"), std::string::npos);
  for (const char* gone : {"share/man/man1/ringdoor.1", "share/ringvale/examples", "share/ringvale/ringdoor.cnf"})
    EXPECT_FALSE(fs::exists(usr_ + "/" + gone)) << gone;
  // The units and the inetd line run the installed helper on the system's board.
  const std::string exec = "ExecStart=" + usr_ + "/libexec/ringvale/ringvale-socket-door /var/lib/ringvale\n";
  EXPECT_NE(test::read_file(usr_ + "/lib/systemd/system/ringvale-door@.service").find(exec), std::string::npos);
  // The daily check runs the installed ringindex on the board's listing, as the board's user.
  const std::string check = test::read_file(usr_ + "/lib/systemd/system/ringvale-check.service");
  EXPECT_NE(check.find("ExecStart=" + usr_ + "/bin/ringindex --check /var/lib/ringvale/ringvale.txt\n"),
            std::string::npos);
  EXPECT_NE(check.find("User=ringvale\n"), std::string::npos);
  EXPECT_NE(test::read_file(usr_ + "/share/doc/ringvale/examples/inetd.conf")
                .find(usr_ + "/libexec/ringvale/ringvale-socket-door ringvale-socket-door /var/lib/ringvale"),
            std::string::npos);
  EXPECT_NE(test::read_file(usr_ + "/lib/tmpfiles.d/ringvale.conf").find("d /run/ringvale 0700 ringvale ringvale"),
            std::string::npos);
  // systemd's own check of the units (its man page look-up aside: the pages
  // are in the staging root only).
  if (run("command -v systemd-analyze >/dev/null") == 0) {
    const std::string units = usr_ + "/lib/systemd/system/";
    EXPECT_EQ(
        run("systemd-analyze verify --man=no '" + units + "ringvale-door.socket' '" + units +
            "ringvale-door@.service' '" + units + "ringvale-check.timer' '" + units + "ringvale-check.service'"),
        0);
  }
}

TEST_F(Install, TheSampleBoardIsIndexedAndTheSysopsChangesOutliveAnUpgrade) {
  const std::string board = put_board("board-upgrade");
  for (const char* f : {"ringdoor.cnf", "Zelcolor", "acdata.a", "sample.blt", "ringvale.txt", "ac.idx"})
    EXPECT_TRUE(fs::exists(board + "/" + f)) << f;
  const std::string sample = usr_ + "/share/ringvale/board";
  // The sysop changes one display file; the next edition of the package
  // changes that one and another.
  test::write_file(board + "/acdata.a", "the sysop's own screen\r\n");
  const std::string shipped_help = test::read_file(sample + "/qv01hel.p");
  const std::string shipped_screen = test::read_file(sample + "/acdata.a");
  test::write_file(sample + "/acdata.a", shipped_screen + "new\r\n");
  test::write_file(sample + "/qv01hel.p", shipped_help + "new\r\n");
  EXPECT_EQ(run(usr_ + "/libexec/ringvale/ringvale-board '" + board + "' 2>/dev/null"), 0);
  EXPECT_EQ(test::read_file(board + "/acdata.a"), "the sysop's own screen\r\n");
  EXPECT_EQ(test::read_file(board + "/qv01hel.p"), shipped_help + "new\r\n");
  test::write_file(sample + "/acdata.a", shipped_screen);
  test::write_file(sample + "/qv01hel.p", shipped_help);
}

// What a sysop tries first in the installed board: the console try-out,
// which needs no host file and leaves none behind, and a door started on a
// drop file that is not there.
TEST_F(Install, TheBoardIsTriedAtTheConsoleWithNoHostFiles) {
  const std::string board = put_board("board-try");
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(board)) before.push_back(entry.path().filename().string());
  std::sort(before.begin(), before.end());

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const std::string door = usr_ + "/bin/ringdoor";
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("TERM", "xterm", 1);
    for (const char* unset : {"ZELDEBUG", "RINGDOOR_COM1", "RINGDOOR_COM2", "RINGDOOR_SCREEN_DUMP"}) unsetenv(unset);
    if (chdir(board.c_str()) != 0) _exit(126);
    execl(door.c_str(), "ringdoor", "ringdoor.cnf", "door32.sys", "LOCAL", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GE(child, 0);
  std::string seen;
  std::size_t at = 0;
  ASSERT_TRUE(test::read_until_shown(master, seen, "Enter your choice ", at)) << seen;
  for (std::string_view keys : {"S\r", "201\r"}) ASSERT_EQ(write(master, keys.data(), keys.size()), keys.size());
  EXPECT_TRUE(test::read_until_shown(master, seen, "Hidden Outpost", at)) << seen;
  const std::string leave = "\rQ\r";
  ASSERT_EQ(write(master, leave.data(), leave.size()), leave.size());
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> after;
  for (const auto& entry : fs::directory_iterator(board)) after.push_back(entry.path().filename().string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);

  // Standard error apart from standard output, as at a shell: the reason is
  // not held back as it is where both could be the caller's.
  FILE* out = popen(
      ("cd '" + board + "' && '" + door + "' ringdoor.cnf door32.sys </dev/null 2>&1 >/dev/null").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) said += line;
  EXPECT_EQ(WEXITSTATUS(pclose(out)), 99);
  EXPECT_NE(said.find("ringdoor: " + board + "/door32.sys: not found"), std::string::npos) << said;
}

// A caller handed to the installed helper on standard input and output.
struct Caller {
  pid_t door = -1;
  int fd = -1;
  std::string seen;
  std::size_t at = 0;
};

Caller call(const std::string& script, const std::string& board, const std::string& runtime) {
  Caller c;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return c;
  c.door = fork();
  if (c.door == 0) {
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(board.c_str()) != 0) _exit(126);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    execl(script.c_str(), script.c_str(), board.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[1]);
  c.fd = pair[0];
  return c;
}

int hang_up(Caller& c) {
  close(c.fd);
  int status = 0;
  waitpid(c.door, &status, 0);
  return status;
}

TEST_F(Install, EachSocketCallerGetsTheLowestFreeNodeAndADeadDoorFreesItsNode) {
  const std::string board = put_board("board-nodes");
  // Relative to the board folder, where the helper starts and the door runs:
  // the drop file's path stays within the door's 50 characters under any
  // temporary folder.
  const std::string runtime = "r";
  fs::create_directories(board + "/" + runtime);
  const std::string script = usr_ + "/libexec/ringvale/ringvale-socket-door";

  Caller first = call(script, board, runtime);
  ASSERT_TRUE(test::read_until_shown(first.fd, first.seen, "Enter your choice ", first.at)) << first.seen;
  Caller second = call(script, board, runtime);
  ASSERT_TRUE(test::read_until_shown(second.fd, second.seen, "Enter your choice ", second.at)) << second.seen;
  // Each door offers its console under its own node.
  EXPECT_TRUE(fs::is_socket(board + "/r/ringvale/1"));
  EXPECT_TRUE(fs::is_socket(board + "/r/ringvale/2"));
  const std::string keys = "S\r201\r";
  send(second.fd, keys.data(), keys.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(test::read_until_shown(second.fd, second.seen, "(201) 555-6062  Hidden Outpost", second.at));

  // The first door dies without a word: its node is free for the next caller.
  kill(first.door, SIGKILL);
  int status = hang_up(first);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  Caller third = call(script, board, runtime);
  ASSERT_TRUE(test::read_until_shown(third.fd, third.seen, "Enter your choice ", third.at)) << third.seen;
  EXPECT_TRUE(fs::is_socket(board + "/r/ringvale/1"));

  for (Caller* c : {&second, &third}) {
    status = hang_up(*c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_NE(test::read_file(board + "/ringdoor1.log").find("(1) GUEST Off Abnormally"), std::string::npos);
  EXPECT_NE(test::read_file(board + "/ringdoor2.log").find("(2) GUEST Off Abnormally"), std::string::npos);
  EXPECT_FALSE(fs::exists(board + "/ringdoor3.log"));
}

}  // namespace
