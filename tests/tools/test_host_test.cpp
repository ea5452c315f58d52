// The test host end to end: several telnet callers at once, each its own
// node with its own host files, for each kind of host file it can write.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/demo_board.h"
#include "tests/support/door_board.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;

struct Caller {
  int sock = -1;
  std::string received;
  std::size_t matched = 0;

  explicit Caller(int port) {
    sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(sock);
      sock = -1;
    }
  }
  ~Caller() {
    if (sock >= 0) close(sock);
  }
  bool wait_for(std::string_view what) { return test::read_until_shown(sock, received, what, matched); }
  void send(std::string_view keys) const { ::send(sock, keys.data(), keys.size(), MSG_NOSIGNAL); }
};

// test_host on a free port of a fresh demo board, stopped at the end.
class HostProcess {
 public:
  explicit HostProcess(const std::vector<std::string>& options) {
    dir = test::make_temp_dir(false);
    test::prepare_demo_board(dir);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_fds[1], 1);
      std::vector<const char*> args = {TEST_HOST_PATH};
      for (const std::string& o : options) args.push_back(o.c_str());
      for (const char* a : {"0", dir.c_str(), RINGDOOR_PATH}) args.push_back(a);
      args.push_back(nullptr);
      execv(TEST_HOST_PATH, const_cast<char* const*>(args.data()));
      _exit(127);
    }
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
    if (says(" to call the door")) port = std::stoi(log.substr(log.find("127.0.0.1 ") + 10));
  }
  ~HostProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Reads the host's report until it says `what` (after what it said last).
  bool says(std::string_view what) { return test::read_until_shown(out_, log, what, matched_); }

  std::string dir;
  int port = 0;
  std::string log;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::size_t matched_ = 0;
};

// A wrong command line is refused before anything starts, saying what is
// wrong; a number is a whole number in range, never read as far as it goes.
TEST(TestHost, WrongCommandLineIsRefusedWithWhatIsWrong) {
  struct Row {
    const char* args;
    const char* says;
  };
  for (const Row& r : {Row{"abc /tmp", "PORT \"abc\" is not a number from 0 to 65535"},
                       Row{"23x /tmp", "PORT \"23x\" is not a number from 0 to 65535"},
                       Row{"-1 /tmp", "PORT \"-1\" is not a number from 0 to 65535"},
                       Row{"65536 /tmp", "PORT \"65536\" is not a number from 0 to 65535"},
                       Row{"99999999999 /tmp", "PORT \"99999999999\" is not a number from 0 to 65535"},
                       Row{"--nodes abc 0 /tmp", "--nodes \"abc\" is not a number from 1 to 99"},
                       Row{"--nodes 100 0 /tmp", "--nodes \"100\" is not a number from 1 to 99"},
                       Row{"0 /tmp --nodes", "--nodes needs a value"},
                       Row{"--drop-file pcboard.sys 0 /tmp", "--drop-file takes door32.sys or door.sys"},
                       Row{"--port 0 /tmp", "unknown option --port"}, Row{"0", "PORT and BOARD_DIR are needed"}}) {
    // A host that took the line would serve until stopped: `timeout` stops it.
    FILE* run =
        popen(("timeout 60 " + std::string(TEST_HOST_PATH) + " " + r.args + " 2>&1 </dev/null").c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string said;
    char piece[256];
    while (std::fgets(piece, sizeof piece, run) != nullptr) said += piece;
    const int status = pclose(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 64) << r.args << ": " << status;
    EXPECT_EQ(said.rfind(std::string("test_host: ") + r.says, 0), 0u) << r.args << ": " << said;
    EXPECT_NE(said.find("usage: test_host"), std::string::npos) << r.args;
  }
}

TEST(TestHost, ThreeCallersAtOnceEachBrowseAsTheirOwnNode) {
  struct Row {
    std::vector<std::string> options;
    const char* host_file;  // in each node's folder
  };
  for (const Row& r : {Row{{}, "PCBOARD.SYS"}, Row{{"--drop-file", "door32.sys"}, "door32.sys"},
                       Row{{"--drop-file", "door.sys", "--nodes", "3"}, "door.sys"}}) {
    SCOPED_TRACE(r.host_file);
    HostProcess host(r.options);
    const int port = host.port;
    ASSERT_GT(port, 0) << host.log;
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < 3; ++i) {
      callers.push_back(std::make_unique<Caller>(port));
      ASSERT_GE(callers.back()->sock, 0);
    }
    // All three are on the menu before any of them goes on.
    for (auto& c : callers) ASSERT_TRUE(c->wait_for("Enter your choice ")) << c->received;
    for (auto& c : callers) {
      c->send("S\r");
      ASSERT_TRUE(c->wait_for("Enter area code to search for "));
      c->send("201\r");
    }
    for (auto& c : callers) {
      ASSERT_TRUE(c->wait_for("Press (Enter) to continue:"));
      EXPECT_NE(test::without_escapes(c->received).find("(201) 555-6062  Hidden Outpost"), std::string::npos);
      c->send("\r");
      ASSERT_TRUE(c->wait_for("Enter your choice "));
      c->send("Q\r");
      EXPECT_TRUE(c->wait_for("Thank you for using"));
    }
    for (int ended = 0; ended < 3; ++ended) ASSERT_TRUE(host.says("door ended with exit code 0")) << host.log;
    for (int node = 1; node <= 3; ++node) {
      EXPECT_NE(host.log.find("node " + std::to_string(node) + ": caller connected"), std::string::npos) << host.log;
      EXPECT_TRUE(fs::exists(host.dir + "/node" + std::to_string(node) + "/" + r.host_file)) << node;
    }
    // A fourth caller while three are on a three-node host is turned away.
    if (r.options.size() == 4) {
      std::vector<std::unique_ptr<Caller>> more;
      for (int i = 0; i < 4; ++i) more.push_back(std::make_unique<Caller>(port));
      EXPECT_TRUE(host.says("busy: caller turned away (all 3 nodes in use)")) << host.log;
      more.clear();  // they hang up; their doors log them off and end
      for (int ended = 0; ended < 3; ++ended) EXPECT_TRUE(host.says("door ended with exit code 0")) << host.log;
    }
  }
}

}  // namespace
