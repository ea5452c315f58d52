// Callers end to end: the real ringdoor with a socket as COM1, the test
// playing the host (it writes PCBOARD.SYS and reads the files back) and the
// caller. Also whole in-process runs on the test clock for what takes
// minutes of real time: the keyboard time-out and the carrier grace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application/door_flow.h"
#include "doorkit/support/fatal.h"
#include "machine/core/clock.h"
#include "machine/line/serial.h"
#include "tests/support/demo_board.h"
#include "tests/support/door_board.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using test::kAreaPrompt;
using test::kMenuPrompt;
using test::kMore;
using test::kPressEnter;
constexpr int kRecordOfTheCaller = 2;
// Bytes a newer host writes past the 128 of PCBOARD.SYS.
const std::string kExtra = std::string("\x01\x02 newer host ", 14) + std::string(20, '\0');

std::string today_yymmdd() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday);
  return text;
}

// The first lines of the boards of an area code in the bulletin, as the
// listing shows them (79 columns).
std::vector<std::string> bulletin_boards(const std::string& bulletin, std::string_view code) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  const std::string start = "\n(" + std::string(code) + ")";
  while ((at = bulletin.find(start, at)) != std::string::npos) {
    std::size_t end = bulletin.find_first_of("\r\n", at + 1);
    lines.push_back(bulletin.substr(at + 1, end - at - 1).substr(0, 79));
    at = end;
  }
  return lines;
}

// PCBOARD.SYS for the test caller, logged on now with an hour.
std::string caller_image(const std::string& connect_speed = "38400") {
  test::CallerFields f;
  f.dte_speed = "38400";
  f.connect_speed = connect_speed;
  f.user_record_number = kRecordOfTheCaller;
  f.first_name = "TEST";
  f.full_name = "TEST CALLER";
  test::log_on_now(f);
  return test::pcboard_sys_bytes(f);
}

// One run of ringdoor with the test's end of a socket pair as the caller.
class DoorProcess {
 public:
  // `line_option` is "" for a raw line or ",telnet". A small `send_buffer`
  // on the door's end makes its output back up sooner. A `drop_file`
  // writer, given the door's descriptor, makes it a drop-file run: it
  // returns the door's second parameter.
  DoorProcess(const std::string& dir, const std::string& line_option, int send_buffer = 0,
              const std::function<std::string(int)>& drop_file = nullptr) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    if (send_buffer > 0) setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    const std::string second = drop_file ? drop_file(pair[1]) : ".";
    const std::string com1 = "fd:" + std::to_string(pair[1]) + line_option;
    const std::string dump = dir + "/screen.txt";
    const std::string errors = dir + "/stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      // No terminal: the sysop's console is headless.
      int null = open("/dev/null", O_RDWR);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err, 2);
      fcntl(pair[1], F_SETFD, 0);  // the door inherits its end
      setenv("RINGDOOR_COM1", com1.c_str(), 1);
      setenv("RINGDOOR_SCREEN_DUMP", dump.c_str(), 1);
      unsetenv("RINGDOOR_COM2");
      unsetenv("ZELDEBUG");
      execl(RINGDOOR_PATH, "ringdoor", "ringdoor.cnf", second.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pair[1]);
    sock_ = pair[0];
    fcntl(sock_, F_SETFL, fcntl(sock_, F_GETFL) | O_NONBLOCK);
  }

  ~DoorProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (sock_ >= 0) close(sock_);
  }

  bool started() const { return pid_ > 0 && sock_ >= 0; }

  // Sends everything, reading what the door sends meanwhile (a door whose
  // output backs up stops reading, as a modem would).
  bool send(std::string_view bytes, int ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!bytes.empty() && Clock::now() < deadline) {
      ssize_t n = ::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd p{sock_, POLLIN | POLLOUT, 0};
      poll(&p, 1, 50);
      if (p.revents & POLLIN) read_some();
    }
    return bytes.empty();
  }

  // Reads until the text (escape sequences taken out) shows `what` after
  // the last match, or `ms` pass. True when it did.
  bool wait_for(std::string_view what, int ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const std::string shown = text();
      std::size_t at = shown.find(what, matched_);
      if (at != std::string::npos) {
        matched_ = at + what.size();
        return true;
      }
      if (Clock::now() >= deadline || closed_) return false;
      pollfd p{sock_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) read_some();
    }
  }

  // Reads whatever arrives for `ms`.
  void read_for(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline && !closed_) {
      pollfd p{sock_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) read_some();
    }
  }

  // Reads until nothing has come for `quiet_ms` (at most `ms`).
  void read_until_quiet(int quiet_ms, int ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    auto last = Clock::now();
    std::size_t size = raw_.size();
    while (Clock::now() < deadline && !closed_ && Clock::now() - last < std::chrono::milliseconds(quiet_ms)) {
      pollfd p{sock_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) read_some();
      if (raw_.size() != size) {
        size = raw_.size();
        last = Clock::now();
      }
    }
  }

  // Waits, without reading, until the door's output has backed up: what
  // waits in the socket for the caller has stopped growing.
  bool wait_backed_up(int ms = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    int queued = -1;
    int stable_for = 0;
    while (Clock::now() < deadline) {
      int now = 0;
      ioctl(sock_, FIONREAD, &now);
      stable_for = now > 0 && now == queued ? stable_for + 1 : 0;
      queued = now;
      if (stable_for >= 10) return true;
      usleep(20000);
    }
    return false;
  }

  // The host ends the door.
  void terminate() { kill(pid_, SIGTERM); }

  // The caller hangs up.
  // The caller sends no more but goes on reading (the end of a piped script).
  void half_close() { shutdown(sock_, SHUT_WR); }

  void hang_up() {
    close(sock_);
    sock_ = -1;
    closed_ = true;
  }

  // Waits for the door to end, reading the rest of its output: its exit
  // code, or -1 when it was still running at the deadline (it is killed).
  int finish(int ms = 20000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    for (;;) {
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        ended_ = true;
        return -1;
      }
      if (!closed_) {
        pollfd p{sock_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) read_some();
      } else {
        usleep(20000);
      }
    }
    ended_ = true;
    if (!closed_) read_for(100);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Everything the door sent, and the same without escape sequences.
  const std::string& raw() const { return raw_; }
  std::string text() const { return test::without_escapes(raw_); }
  // Text received after the last match of wait_for.
  std::string text_after_match() const { return text().substr(matched_); }

 private:
  void read_some() {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::recv(sock_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        raw_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) closed_ = true;
      return;
    }
  }

  pid_t pid_ = -1;
  int sock_ = -1;
  bool closed_ = false;
  bool ended_ = false;
  std::string raw_;
  std::size_t matched_ = 0;
};

class CallerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::make_temp_dir();
    test::prepare_demo_board(dir);
    if (HasFatalFailure()) return;
    ASSERT_EQ(test::read_file(dir + "/USERS").size(), 800u);  // record 2 is the test host's caller
    bulletin = test::read_file(dir + "/sample.blt");
    users_before = test::read_file(dir + "/USERS");
    test::write_file(dir + "/$DOOR.BAT", "ringdoor ringdoor.cnf .\r\n");
  }

  void host_writes(const std::string& image) {
    sys_written = image;
    test::write_file(dir + "/PCBOARD.SYS", image);
  }

  std::string caller_record() const { return test::read_file(dir + "/USERS").substr(400, 400); }

  // The four caller-log entries of a caller lost at the door, in order.
  void expect_lost_caller_logged() const {
    const std::string log = test::read_file(dir + "/CALLER");
    auto entry = [](const std::string& text) { return text + std::string(62 - text.size(), ' ') + "\r\n"; };
    std::size_t lost = log.find(entry("      Carrier Lost ..."));
    std::size_t used = log.find("      Minutes Used: ");
    std::size_t off = log.find(")  TEST CALLER Off Abnormally" + std::string(62 - 44, ' ') + "\r\n");
    std::size_t rule = log.find(entry(std::string(62, '*')));
    EXPECT_NE(lost, std::string::npos) << log;
    EXPECT_LT(lost, used) << log;
    EXPECT_LT(used, off) << log;
    EXPECT_LT(off, rule) << log;
    EXPECT_EQ(log.size() % 64, 0u) << log;  // every entry 62 characters and a line end
  }

  // Logged off: the host finds the file blank from byte 9 on.
  void expect_pcboard_sys_blanked() const {
    const std::string after = test::read_file(dir + "/PCBOARD.SYS");
    ASSERT_EQ(after.size(), sys_written.size());
    EXPECT_EQ(after.substr(0, 9), sys_written.substr(0, 9));
    EXPECT_EQ(after.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(after.substr(128), sys_written.substr(128));
  }

  std::string dir;
  std::string bulletin;
  std::string users_before;
  std::string sys_written;
};

TEST_F(CallerRun, LooksUpAreaCodesAndReturnsWithQ) {
  host_writes(caller_image() + kExtra);
  DoorProcess door(dir, "");
  ASSERT_TRUE(door.started());
  struct Lookup {
    const char* code;
    int more_prompts;
    std::size_t boards;
  };
  for (const Lookup& l : {Lookup{"201", 0, 3}, Lookup{"303", 1, 7}, Lookup{"212", 2, 20}}) {
    ASSERT_TRUE(door.wait_for(kMenuPrompt)) << l.code << door.text();
    door.send("S\r");
    ASSERT_TRUE(door.wait_for(kAreaPrompt)) << l.code;
    door.send(std::string(l.code) + "\r");
    for (int i = 0; i < l.more_prompts; ++i) {
      ASSERT_TRUE(door.wait_for(kMore)) << l.code;
      door.send("\r");
    }
    ASSERT_TRUE(door.wait_for(kPressEnter)) << l.code;
    door.send("\r");
    const std::vector<std::string> boards = bulletin_boards(bulletin, l.code);
    ASSERT_EQ(boards.size(), l.boards);
    for (const std::string& board : boards) EXPECT_EQ(test::count_of(door.text(), board), 1) << board;
  }
  ASSERT_TRUE(door.wait_for(kMenuPrompt));
  door.send("Q\r");
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(test::count_of(door.text(), kMore), 3);
  EXPECT_NE(door.text().find("Thank you for using"), std::string::npos);

  // Rewritten from the image: only the minutes left have changed.
  std::string after = test::read_file(dir + "/PCBOARD.SYS");
  ASSERT_EQ(after.size(), sys_written.size());
  EXPECT_EQ(after.substr(0, 109), sys_written.substr(0, 109));
  EXPECT_EQ(after.substr(111), sys_written.substr(111));
  const int left = static_cast<unsigned char>(after[109]) | (static_cast<unsigned char>(after[110]) << 8);
  EXPECT_GE(left, 58);
  EXPECT_LE(left, 60);
  EXPECT_EQ(test::read_file(dir + "/CALLER"), "");
  EXPECT_EQ(test::read_file(dir + "/USERS").substr(0, 400), users_before.substr(0, 400));
  EXPECT_EQ(test::read_file(dir + "/$DOOR.BAT").empty(), false);
}

TEST_F(CallerRun, CallerWhoHangsUpIsLoggedOffByTheDoor) {
  struct Row {
    const char* name;
    const char* connect_speed;  // "Telne": a telnet host's caller, and a 5 s hang-up wait
    std::vector<std::pair<std::string_view, std::string>> steps;  // wait for, then send
    std::string_view hang_up_at;                                  // empty: right after the last step
  };
  const Row rows[] = {
      {"at the main menu", "Telne", {}, kMenuPrompt},
      {"at a More prompt of the 20-board listing", "38400", {{kMenuPrompt, "S\r"}, {kAreaPrompt, "212\r"}}, kMore},
      {"while the rest of the listing runs",
       "38400",
       {{kMenuPrompt, "S\r"}, {kAreaPrompt, "212\r"}, {kMore, "NS\r"}},
       ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    host_writes(caller_image(r.connect_speed) + kExtra);
    DoorProcess door(dir, "");
    ASSERT_TRUE(door.started());
    for (const auto& [prompt, answer] : r.steps) {
      ASSERT_TRUE(door.wait_for(prompt)) << door.text();
      door.send(answer);
    }
    if (!r.hang_up_at.empty()) {
      ASSERT_TRUE(door.wait_for(r.hang_up_at));
    }
    door.hang_up();
    ASSERT_EQ(door.finish(), 0);
    expect_lost_caller_logged();
    expect_pcboard_sys_blanked();
    const std::string record = caller_record();
    EXPECT_EQ(record.substr(87, 6), today_yymmdd());
    EXPECT_EQ(record.substr(93, 5), sys_written.substr(56, 5));  // last time on: the logon time
    EXPECT_EQ(test::read_file(dir + "/USERS").substr(0, 400), users_before.substr(0, 400));
  }
}

// A caller who sends a script and shuts down its sending side gets all the
// script does; once the door waits for input that cannot come, it logs the
// caller off as for a lost carrier.
TEST_F(CallerRun, HalfClosedCallerIsServedUntilTheDoorNeedsMoreInput) {
  struct Row {
    const char* name;
    const char* script;
    bool returned;  // Q came in the script
  };
  const Row rows[] = {
      {"whole round with Q", "S\r212\rNS\r\rQ\r", true},
      {"stops at the first More prompt", "S\r212\r", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    host_writes(caller_image() + kExtra);
    DoorProcess door(dir, ",telnet");
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for(kMenuPrompt)) << door.text();
    door.send(r.script);
    door.half_close();
    ASSERT_EQ(door.finish(), 0);
    EXPECT_NE(door.text().find(kMore), std::string::npos) << "the first page came";
    if (r.returned) {
      EXPECT_NE(door.text().find("Thank you for using"), std::string::npos);
      for (const std::string& board : bulletin_boards(bulletin, "212"))
        EXPECT_EQ(test::count_of(door.text(), board), 1);
      EXPECT_EQ(test::read_file(dir + "/PCBOARD.SYS").substr(0, 100), sys_written.substr(0, 100));
      EXPECT_EQ(test::read_file(dir + "/CALLER"), "");
    } else {
      expect_lost_caller_logged();
      expect_pcboard_sys_blanked();
    }
  }
}

TEST_F(CallerRun, RejectedPcboardSysEndsTheDoorAtOnce) {
  std::string image = caller_image();
  image.replace(23, 2, "-1");
  host_writes(image);
  DoorProcess door(dir, "");
  ASSERT_TRUE(door.started());
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(door.raw(), "");  // the caller is told nothing
  EXPECT_NE(test::read_file(dir + "/screen.txt").find("User not logged in or Invalid PCBOARD.SYS!"),
            std::string::npos)
      << test::read_file(dir + "/screen.txt");
  EXPECT_FALSE(fs::exists(dir + "/$DOOR.BAT"));
  EXPECT_EQ(test::read_file(dir + "/PCBOARD.SYS"), image);
  EXPECT_EQ(test::read_file(dir + "/USERS"), users_before);
  EXPECT_EQ(test::read_file(dir + "/CALLER"), "");
}

// A listing too long for the socket: the caller stops reading, so the
// door's output backs up while the caller's control keys arrive.
// Drop-file runs: the caller and the socket come from DOOR32.SYS or DOOR.SYS;
// no PCBoard file is read or written and the drop file stays as it was.
class DropFileCallerRun : public CallerRun {
 protected:
  // Writes `name` in node2/ from `lines`, with "FD" replaced by the door's descriptor.
  std::function<std::string(int)> drop_file(const std::string& name, std::vector<std::string> lines) {
    return [this, name, lines](int fd) mutable {
      for (std::string& l : lines)
        if (l == "FD") l = std::to_string(fd);
      fs::create_directories(dir + "/node2");
      drop_text = "";
      for (const std::string& l : lines) drop_text += l + "\r\n";
      test::write_file(dir + "/node2/" + name, drop_text);
      return "node2/" + name;
    };
  }

  void expect_host_files_untouched(const std::string& name) const {
    EXPECT_EQ(test::read_file(dir + "/node2/" + name), drop_text);
    EXPECT_FALSE(fs::exists(dir + "/PCBOARD.SYS"));
    EXPECT_EQ(test::read_file(dir + "/USERS"), users_before);
    EXPECT_EQ(test::read_file(dir + "/CALLER"), "");
  }

  std::string drop_text;
};

TEST_F(DropFileCallerRun, Door32SocketCallerLooksUpAndLeavesWithQOrAHangUp) {
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "hang-up" : "Q");
    SetUp();
    // The door's own caller log goes where its settings say.
    const std::string log_folder = hang_up ? "logs/" : "";
    if (hang_up) {
      fs::create_directory(dir + "/logs");
      test::write_file(dir + "/ringdoor.cnf",
                       test::read_file(dir + "/ringdoor.cnf") + "DROP_FILE_LOG_FOLDER=logs\r\n");
    }
    DoorProcess door(dir, ",telnet", 0,
                     drop_file("door32.sys", {"2", "FD", "38400", "Test BBS 1.0", "5", "Ann Example", "annie", "20",
                                              "37", "1", "2"}));
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for(kMenuPrompt)) << door.text();
    door.send("S\r");
    ASSERT_TRUE(door.wait_for(kAreaPrompt));
    door.send("303\r");
    ASSERT_TRUE(door.wait_for(kMore));
    // The time left is the drop file's, less a minute that may have turned.
    const std::string shown = door.text();
    EXPECT_TRUE(shown.find(" used, 37 left) ") != std::string::npos ||
                shown.find(" used, 36 left) ") != std::string::npos)
        << shown;
    door.send("\r");
    ASSERT_TRUE(door.wait_for(kPressEnter));
    for (const std::string& board : bulletin_boards(bulletin, "303"))
      EXPECT_EQ(test::count_of(door.text(), board), 1) << board;
    door.send("\r");
    ASSERT_TRUE(door.wait_for(kMenuPrompt));
    if (hang_up) {
      door.hang_up();
    } else {
      door.send("Q\r");
    }
    EXPECT_EQ(door.finish(), 0);
    expect_host_files_untouched("door32.sys");
    const std::string log = test::read_file(dir + "/" + log_folder + "ringdoor2.log");
    if (hang_up) {
      EXPECT_NE(log.find("      Carrier Lost ..."), std::string::npos) << log;
      EXPECT_NE(log.find(") (2) Ann Example Off Abnormally"), std::string::npos) << log;
      EXPECT_EQ(log.size() % 64, 0u) << log;
    } else {
      EXPECT_EQ(log, "");
      EXPECT_NE(door.text().find("Thank you for using"), std::string::npos);
    }
  }
}

TEST_F(DropFileCallerRun, DoorSysCallerOnCom1) {
  std::vector<std::string> lines = {"COM1:",
                                    "38400",
                                    "8",
                                    "2",
                                    "38400",
                                    "Y",
                                    "N",
                                    "N",
                                    "Y",
                                    "BOB SAMPLE",
                                    "Springfield, IL",
                                    "217-555-0100",
                                    "217-555-0199",
                                    "secret",
                                    "40",
                                    "12",
                                    "03/15/26",
                                    "1500",
                                    "25",
                                    "GR",
                                    "23",
                                    "N",
                                    "1",
                                    "1",
                                    "12/31/29",
                                    "9",
                                    "Z",
                                    "0",
                                    "0",
                                    "0",
                                    "9999"};
  DoorProcess door(dir, ",telnet", 0, drop_file("DOOR.SYS", lines));
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.wait_for(kMenuPrompt)) << door.text();
  door.send("Q\r");
  EXPECT_EQ(door.finish(), 0);
  EXPECT_NE(door.text().find("Thank you for using"), std::string::npos);
  expect_host_files_untouched("DOOR.SYS");
  EXPECT_EQ(test::read_file(dir + "/screen.txt").find("secret"), std::string::npos);
}

class HeldListing : public CallerRun {
 protected:
  void SetUp() override {
    CallerRun::SetUp();
    if (HasFatalFailure()) return;
    std::error_code ignored;
    fs::remove(dir + "/ringvale.txt", ignored);
    fs::remove(dir + "/ac.idx", ignored);
    test::write_listing({{"201", 1000}});
    host_writes(caller_image());
  }

  // At the first More prompt of the 1,000 boards, answered NS; returns once
  // the door's output has backed up.
  void run_to_backed_up_listing(DoorProcess& door) {
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.wait_for(kMenuPrompt));
    door.send("S\r");
    ASSERT_TRUE(door.wait_for(kAreaPrompt));
    door.send("201\r");
    ASSERT_TRUE(door.wait_for(kMore));
    door.send("NS\r");
    ASSERT_TRUE(door.wait_backed_up());
  }

  static constexpr int kSmallBuffer = 8192;
};

TEST_F(HeldListing, CtrlSHoldsTheOutputUntilAnyKeyWhichIsNotInput) {
  DoorProcess door(dir, "", kSmallBuffer);
  run_to_backed_up_listing(door);
  if (HasFatalFailure()) return;
  door.send("\x13");
  usleep(100000);
  door.read_until_quiet(500);  // what was on its way already
  const std::size_t held = door.raw().size();
  door.read_for(1000);
  EXPECT_EQ(door.raw().size(), held) << "output went on while held";
  EXPECT_EQ(door.text().find(test::board_line_1("201", 1000)), std::string::npos);
  door.send("x");
  ASSERT_TRUE(door.wait_for(kPressEnter, 20000));
  EXPECT_GT(door.raw().size(), held);
  const std::string shown = door.text();
  for (int n = 1; n <= 1000; ++n) EXPECT_EQ(test::count_of(shown, test::board_line_1("201", n)), 1) << n;
  door.read_for(300);
  EXPECT_EQ(door.text_after_match().find('x'), std::string::npos);  // not typed at the pause
  door.send("\r");
  ASSERT_TRUE(door.wait_for(kMenuPrompt));
  door.send("Q\r");
  EXPECT_EQ(door.finish(), 0);
}

TEST_F(HeldListing, CtrlKThrowsAwayTheQueuedOutput) {
  DoorProcess door(dir, "", kSmallBuffer);
  run_to_backed_up_listing(door);
  if (HasFatalFailure()) return;
  door.send("\x0b");
  // The rest of the listing follows. The return stuffed by the abort is not
  // taken as the answer to the pause that starts after it.
  ASSERT_TRUE(door.wait_for(kPressEnter, 20000));
  door.read_for(500);
  EXPECT_EQ(door.text_after_match().find(kMenuPrompt), std::string::npos);
  const std::string shown = door.text();
  int missing = 0;
  for (int n = 1; n <= 1000; ++n) missing += test::count_of(shown, test::board_line_1("201", n)) == 0;
  EXPECT_GT(missing, 0);
  EXPECT_LT(missing, 30);  // at most the 3000 queued bytes
  EXPECT_EQ(test::count_of(shown, test::board_line_1("201", 1000)), 1);
  door.send("\r");
  ASSERT_TRUE(door.wait_for(kMenuPrompt));
  door.send("Q\r");
  EXPECT_EQ(door.finish(), 0);
}

// The host ends the node (SIGTERM), or the caller hangs up, while a large
// non-stop listing is backed up: a lost carrier, with all its bookkeeping.
TEST_F(HeldListing, SigtermOrAHangUpDuringTheListingLogsTheCallerOff) {
  for (bool sigterm : {true, false}) {
    SCOPED_TRACE(sigterm ? "SIGTERM" : "hang-up");
    SetUp();
    DoorProcess door(dir, "", kSmallBuffer);
    run_to_backed_up_listing(door);
    if (HasFatalFailure()) return;
    if (sigterm)
      door.terminate();
    else
      door.hang_up();
    ASSERT_EQ(door.finish(), 0);
    expect_lost_caller_logged();
    expect_pcboard_sys_blanked();
    EXPECT_EQ(caller_record().substr(87, 6), today_yymmdd());
    EXPECT_EQ(test::read_file(dir + "/USERS").substr(0, 400), users_before.substr(0, 400));
    EXPECT_EQ(test::read_file(dir + "/$door.err"), "");
    EXPECT_EQ(door.text().find(test::board_line_1("201", 1000)), std::string::npos);
  }
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A help screen of our own with byte 255 in it, which a telnet line doubles:
// the one of every set of menu choices.
void help_with_byte_255(const std::string& dir) {
  for (const char* name : {"/qv01hel.p", "/qv01helf.p", "/qv01helc.p", "/qv01hefc.p"})
    for (const char* variant : {"", "G"}) test::write_file(dir + name + variant, "Byte 255 [\xFF] here\r\n");
}

TEST_F(CallerRun, TelnetCallerNegotiatesAndByte255TravelsBothWays) {
  help_with_byte_255(dir);
  host_writes(caller_image());
  DoorProcess door(dir, ",telnet");
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.wait_for(kMenuPrompt));
  // WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY, DO
  // TERMINAL-TYPE, DO NAWS come first.
  EXPECT_EQ(door.raw().substr(0, 18),
            bytes({IAC, WILL, 1, IAC, WILL, 3, IAC, WILL, 0, IAC, DO, 0, IAC, DO, 24, IAC, DO, 31}));
  // The client agrees, asks for more, and reports its window size.
  door.send(bytes({IAC, DO, 1,  IAC, DO, 3, IAC, DO,  0, IAC, WILL, 0, IAC, DO, 24, IAC, WILL, 31,  //
                   IAC, SB, 31, 0,   80, 0, 25,  IAC, SE}) +
            "H\r\n");
  ASSERT_TRUE(door.wait_for(kPressEnter));
  EXPECT_NE(door.raw().find(bytes({IAC, WONT, 24})), std::string::npos);  // terminal type
  EXPECT_EQ(door.raw().find(bytes({IAC, DONT, 31})), std::string::npos);  // window size taken
  EXPECT_NE(door.raw().find("Byte 255 [\xFF\xFF] here"), std::string::npos);
  // A typed 255 is nothing to act on; Enter as CR NUL is one key.
  door.send(std::string("\xFF\xFF\r\0", 4));
  ASSERT_TRUE(door.wait_for(kMenuPrompt)) << door.text_after_match();
  door.read_for(300);
  EXPECT_EQ(test::count_of(door.text(), kMenuPrompt), 2);
  door.send("Q\r\n");
  EXPECT_EQ(door.finish(), 0);
  EXPECT_EQ(test::count_of(door.text(), kMenuPrompt), 2);
}

TEST_F(CallerRun, RawLinePassesEveryByte) {
  help_with_byte_255(dir);
  host_writes(caller_image());
  DoorProcess door(dir, "");
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.wait_for(kMenuPrompt));
  EXPECT_EQ(door.raw().find('\xFF'), std::string::npos);  // no telnet offer
  door.send("H\r");
  ASSERT_TRUE(door.wait_for(kPressEnter));
  EXPECT_NE(door.raw().find("Byte 255 [\xFF] here"), std::string::npos);
  door.send("\rQ\r");
  EXPECT_EQ(door.finish(), 0);
}

// The real door and a terminal that answers its probe: a UTF-8 one that
// does not home on a clear gets UTF-8 and a cursor home after every clear; a
// CP437 one that homes gets the help screen's byte as it is and no home.
TEST_F(CallerRun, TheProbesAnswerSettlesHowTheCallerIsSpokenTo) {
  struct Row {
    const char* name;
    std::string answers;
    std::string help_byte;
    bool homed;
  };
  const Row rows[] = {
      {"UTF-8, no home", "\x1b[7;2R\x1b[7;2R", "\xC2\xA0", true},
      {"CP437, homes", "\x1b[7;3R\x1b[1;1R", "\xFF", false},
  };
  for (const Row& r : rows) {
    help_with_byte_255(dir);
    host_writes(caller_image());
    DoorProcess door(dir, "");
    ASSERT_TRUE(door.started());
    for (int i = 0; i < 100 && test::count_of(door.raw(), "\x1b[6n") < 2; ++i) door.read_for(20);
    ASSERT_EQ(test::count_of(door.raw(), "\x1b[6n"), 2) << r.name;
    door.send(r.answers);
    ASSERT_TRUE(door.wait_for(kMenuPrompt)) << r.name;
    door.send("H\r");
    ASSERT_TRUE(door.wait_for(kPressEnter)) << r.name;
    const std::string after_probe = door.raw().substr(door.raw().rfind("\x1b[6n") + 4);
    EXPECT_NE(after_probe.find("Byte 255 [" + r.help_byte + "] here"), std::string::npos) << r.name;
    EXPECT_EQ(after_probe.find("\x1b[2J\x1b[H") != std::string::npos, r.homed) << r.name;
    EXPECT_GT(test::count_of(after_probe, "\x1b[2J"), 0) << r.name;
    door.send("\rQ\r");
    EXPECT_EQ(door.finish(), 0) << r.name;
  }
}

TEST_F(CallerRun, CallerWhoFloodsInputIsServedAfterwards) {
  host_writes(caller_image());
  DoorProcess door(dir, "");
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.wait_for(kMenuPrompt));
  // Letters that are no choice, control keys (no Enter) and high bytes.
  const std::string pattern = std::string("zz9\x13zz\x0b\xE3zz\xFF\x80\x07z\x7fZ", 16);
  std::string flood;
  while (flood.size() < 300000) flood += pattern;
  ASSERT_TRUE(door.send(flood, 60000));
  // The flood's Ctrl-Ks redraw the menu again and again while the door works
  // through it: wait until it has gone quiet, so that the answers below are
  // not taken into the flood's own lines.
  door.read_until_quiet(2000, 120000);
  door.send("\r");
  ASSERT_TRUE(door.wait_for(kMenuPrompt, 20000));
  door.read_until_quiet(1000, 20000);
  door.send("Q\r");
  EXPECT_EQ(door.finish(), 0);
  EXPECT_NE(door.text().find("Thank you for using"), std::string::npos);
  EXPECT_EQ(test::read_file(dir + "/stderr.txt"), "");
}

// Whole door runs in-process for a caller on COM1 through the interrupt
// driver, on the test clock.
class CallerRunInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
    test::write_listing({{"201", 3}});
    test::write_door_config("Heading");
    const std::string config = test::read_file("ringdoor.cnf");
    test::write_file("ringdoor.cnf", "I" + config.substr(1));
    test::write_host_files();  // a one-minute keyboard time-out
    test::write_pcboard_sys();
    auto owned = std::make_unique<machine::TestLine>();
    line = owned.get();
    machine::com_bind(0, std::move(owned));
  }

  int run() {
    std::vector<const char*> argv = {"ringdoor", "ringdoor.cnf", "."};
    return kit::run_with_exit_trap(app::door_main, 3, argv.data());
  }

  static void at(std::int64_t ms, machine::ScheduledAction action, void* context) {
    machine::clock_schedule(ms, action, context);
  }
  static void carrier_off(void* l) { static_cast<machine::TestLine*>(l)->carrier_ = false; }
  static void carrier_on(void* l) { static_cast<machine::TestLine*>(l)->carrier_ = true; }
  static void quit(void* l) { static_cast<machine::TestLine*>(l)->feed("Q\r"); }

  static std::string log() { return test::read_file("CALLER"); }
  static bool logged_off() { return test::read_file("PCBOARD.SYS").substr(9, 119) == std::string(119, ' '); }

  machine::TestLine* line = nullptr;
};

TEST_F(CallerRunInProcess, KeyboardTimeOutEndsTheRun) {
  EXPECT_EQ(run(), 0);
  EXPECT_GE(machine::clock_test_elapsed_ms(), 60000);
  EXPECT_LT(machine::clock_test_elapsed_ms(), 70000);
  const std::string shown = test::without_escapes(line->sent());
  EXPECT_EQ(test::count_of(shown, "\a"), 2);  // the idle beeps at 55 and 58 seconds
  EXPECT_NE(shown.find("Keyboard Time Expired!\r\n"), std::string::npos);
  EXPECT_NE(log().find("      Keyboard Time Expired!"), std::string::npos) << log();
  EXPECT_NE(log().find("      Minutes Used: 1 "), std::string::npos) << log();
  EXPECT_NE(log().find("JOHN CALLER Off Abnormally"), std::string::npos) << log();
  EXPECT_TRUE(logged_off());
}

TEST_F(CallerRunInProcess, CarrierGraceOfTwoSeconds) {
  struct Row {
    const char* name;
    std::int64_t back_after_ms;  // 0: never
    bool logged_off;
  };
  const Row rows[] = {
      {"a drop of one second is forgiven", 1000, false},
      {"a drop of 1.9 seconds is forgiven", 1900, false},
      {"a drop for good logs off", 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    at(5000, carrier_off, line);
    if (r.back_after_ms > 0) at(5000 + r.back_after_ms, carrier_on, line);
    at(10000, quit, line);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(logged_off(), r.logged_off);
    EXPECT_EQ(log().find("Carrier Lost ...") != std::string::npos, r.logged_off) << log();
    if (r.logged_off) {
      EXPECT_GE(machine::clock_test_elapsed_ms(), 7000);
      EXPECT_LT(machine::clock_test_elapsed_ms(), 10000);
    } else {
      EXPECT_NE(test::read_file("PCBOARD.SYS").find("JOHN CALLER"), std::string::npos);
    }
  }
}

}  // namespace

namespace {

// A caller who is gone in the middle of a long non-stop listing: the rest of
// the group is not formatted (the capture file, which gets all caller output,
// stops), and the logoff bookkeeping follows the carrier grace, or the
// 30-second output bound for a caller who stopped reading.
TEST_F(CallerRunInProcess, CallerGoneDuringANonStopListingGetsNoMoreOfIt) {
  struct Row {
    const char* name;
    bool hang_up_at_10_s;  // else the time runs out, one minute in
    std::int64_t ended_before_ms;
    const char* logged;
  };
  const Row rows[] = {
      {"the caller hangs up", true, 10000 + 2000 + 500, "      Carrier Lost ..."},
      {"the time runs out for a caller who stopped reading", false, 60000 + 30000 + 500,
       "      Time Limit Exceeded!"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    test::write_listing({{"201", 1000}});
    if (!r.hang_up_at_10_s) {
      std::string sys = test::read_file("PCBOARD.SYS");
      sys[61] = 1;  // one minute allowed
      sys[62] = 0;
      test::write_file("PCBOARD.SYS", sys);
    } else {
      at(10000, carrier_off, line);
    }
    line->write_room_ = 20000;  // then the caller reads no more
    line->feed("S\r201\rNS\r");
    setenv("ZELDEBUG", "on", 1);
    const int code = run();
    unsetenv("ZELDEBUG");
    EXPECT_EQ(code, 0);
    EXPECT_LT(machine::clock_test_elapsed_ms(), r.ended_before_ms);
    EXPECT_TRUE(logged_off());
    EXPECT_NE(log().find(r.logged), std::string::npos) << log();
    EXPECT_NE(log().find("      Minutes Used: "), std::string::npos) << log();
    const std::string captured = test::read_file("DEBUG.OUT");
    EXPECT_NE(captured.find(test::board_line_1("201", 20)), std::string::npos);
    EXPECT_EQ(captured.find(test::board_line_1("201", 1000)), std::string::npos);
  }
}

}  // namespace
