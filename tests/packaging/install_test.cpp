// What `cmake --install` puts in a prefix serves a caller: the sample board
// from share/ringvale indexed by the installed ringindex, and a socket caller
// handed to the installed door by the socket-activation script, as inetd or
// systemd would (the connection on standard input and output).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/door_board.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;


TEST(Install, InstalledDoorServesASocketCallerThroughTheActivationScript) {
  const std::string root = test::make_temp_dir(false);
  const std::string prefix = root + "/prefix";
  const std::string board = root + "/board";
  ASSERT_EQ(std::system(("cmake --install '" BUILD_DIR "' --prefix '" + prefix + "' >/dev/null").c_str()), 0);
  for (const char* f : {"bin/ringdoor", "bin/ringindex", "share/man/man1/ringdoor.1", "share/man/man1/ringindex.1",
                        "share/ringvale/examples/ringvale-door.socket", "share/ringvale/examples/inetd.conf"})
    EXPECT_TRUE(fs::exists(prefix + "/" + f)) << f;

  fs::create_directories(board);
  for (const auto& entry : fs::directory_iterator(prefix + "/share/ringvale"))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), board + "/" + entry.path().filename().string());
  ASSERT_EQ(std::system(("cd '" + board + "' && printf 'sample.blt\\nringvale.txt\\n' | '" + prefix +
                         "/bin/ringindex' >/dev/null")
                            .c_str()),
            0);

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    const std::string script = prefix + "/share/ringvale/ringvale-socket-door";
    execl(script.c_str(), script.c_str(), board.c_str(), "3", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[1]);
  std::string seen;
  std::size_t at = 0;
  ASSERT_TRUE(test::read_until_shown(pair[0], seen, "Enter your choice ", at)) << seen;
  for (std::string_view keys : {"S\r", "201\r"}) send(pair[0], keys.data(), keys.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(test::read_until_shown(pair[0], seen, "(201) 555-6062  Hidden Outpost", at)) << seen;
  EXPECT_TRUE(test::read_until_shown(pair[0], seen, "Press (Enter) to continue:", at));
  // The caller hangs up: the door logs a guest of node 3 off in its own log.
  close(pair[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(test::read_file(board + "/ringdoor3.log").find("(3) GUEST Off Abnormally"), std::string::npos);
  fs::remove_all(root);
}

}  // namespace
