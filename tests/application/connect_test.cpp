// C on 127.0.0.1: a caller connects to a small scripted board and comes
// back, and every way the connection ends leaves the door where it should.
#include "application/connect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application/door_flow.h"
#include "doorkit/comm/relay.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/timing/time_limits.h"
#include "listing/address_file.h"
#include "listing/record_file.h"
#include "machine/core/clock.h"
#include "machine/line/caller_terminal.h"
#include "machine/net/remote_address.h"
#include "machine/net/resolver.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "tests/support/door_board.h"
#include "tests/support/loopback.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

namespace {

const std::string kBanner = "Welcome to the Test Board\r\n";

// A board on 127.0.0.1 for one caller: it sends its banner (after `opening`,
// telnet commands of its own), echoes what it gets, and hangs up when it has
// read BYE. What it read is kept.
class ScriptedBoard {
 public:
  explicit ScriptedBoard(std::string opening = {}) : opening_(std::move(opening)) {
    listener_ = test::loopback_listener(port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedBoard() { finish(); }
  // Waits for the board to end (the door closed its side, or it hung up).
  void finish() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  // For a board no one will call: the wait for a caller ends at once.
  void finish_now() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    finish();
  }
  int port = 0;
  std::string received;  // read after finish()
  bool door_closed = false;

 private:
  void serve() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    std::string hello = opening_ + kBanner;
    ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    char buffer[512];
    for (;;) {
      pollfd c{fd, POLLIN, 0};
      if (::poll(&c, 1, 20000) <= 0) break;
      long n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        door_closed = true;
        break;
      }
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.find("BYE") != std::string::npos) break;
      ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
    ::close(fd);
  }

  std::string opening_;
  int listener_ = -1;
  std::thread thread_;
};

// A board on 127.0.0.1 that runs `script` on its end of the one connection
// and then hangs up.
class HostileBoard {
 public:
  explicit HostileBoard(std::function<void(int, const std::atomic<bool>&)> script) : script_(std::move(script)) {
    listener_ = test::loopback_listener(port);
    thread_ = std::thread([this] {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      script_(fd, done_);
      ::close(fd);
    });
  }
  ~HostileBoard() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port = 0;

 private:
  std::function<void(int, const std::atomic<bool>&)> script_;
  std::atomic<bool> done_{false};
  int listener_ = -1;
  std::thread thread_;
};

// Sends all of `bytes`, waiting for room; false once the door has gone.
bool send_all(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    long n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits, reading nothing, until the door hangs up (which a board whose
// input is full does not hear) or the test is over.
void wait_for_hang_up(int fd, const std::atomic<bool>& done) {
  for (int i = 0; i < 2000 && !done; ++i) {
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 10) != 0) return;
  }
}

// A caller who answers what the door shows: each step waits for a text in
// what the caller has been sent, then types or does something.
class ScriptedCaller : public machine::TestLine {
 public:
  struct Step {
    std::string when;
    std::string keys;
    std::function<void(ScriptedCaller&)> action = nullptr;
  };
  std::vector<Step> steps;
  std::string seen;

  int write(const std::uint8_t* bytes, int count) override {
    int n = TestLine::write(bytes, count);
    seen.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    while (next_ < steps.size() && seen.find(steps[next_].when, from_) != std::string::npos) {
      from_ = seen.find(steps[next_].when, from_) + steps[next_].when.size();
      Step& s = steps[next_++];
      feed(s.keys);
      if (s.action) s.action(*this);
    }
    return n;
  }

 private:
  std::size_t next_ = 0;
  std::size_t from_ = 0;
};

const std::string kFind = "Enter a name or place to find ";
const std::string kNumber = "Enter the number of the board to connect to ";

class Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    test::make_temp_dir();
    auto owned = std::make_unique<ScriptedCaller>();
    caller = owned.get();
    test::connect_remote_caller();
    machine::com_bind(0, std::move(owned));
    kit::pcboard_dat.keyboard_timeout = 0;
    kit::sys_set_word(kit::sys_field::time_allowed, 30000);
    app::door_flow.listing_heading = "Test boards";
    app::door_flow.listing_file_name = "ringvale.txt";
    app::connect_state.connect_on = true;
    app::connect_state.connect_local_on = true;
    kit::pcboard_dat.caller_log_path = "CALLER";
  }

  // The listing: a board at `address`, one without an address, one on a
  // private network.
  void write_boards(const std::string& address) {
    const listing::ListingRecord boards[] = {
        {"201", "(201) 555-0101  Test Board  Newark, NJ", "      Sysop: Pat   " + address},
        {"201", "(201) 555-0102  Modem Only  Newark, NJ", "      Sysop: Lee   24 hrs"},
        {"201", "(201) 555-0103  Back Room   Newark, NJ  telnet://10.1.2.3", "      Sysop: Kim"},
    };
    listing::RecordFile file;
    ASSERT_EQ(listing::create_listing_file(file, "ringvale.txt"), 0);
    for (const auto& board : boards) listing::write_listing_record(file, board);
    listing::close_record_file(file);
  }

  std::string shown() const { return test::without_escapes(caller->seen); }

  ScriptedCaller* caller = nullptr;
};

TEST_F(Connect, ListsTheBoardsWithAnAddressAndComesBackWhenTheBoardHangsUp) {
  ScriptedBoard board;
  write_boards("telnet://127.0.0.1:" + std::to_string(board.port));
  caller->steps = {{kFind, "newark\r"},
                   {kNumber, "1\r"},
                   {kBanner, "hello\r"},
                   {"hello", "BYE\r"},
                   {test::kPressEnter.data(), "\r"}};
  app::connect_board();
  board.finish();
  const std::string text = shown();
  EXPECT_NE(text.find(" 1 ---"), std::string::npos) << text;
  EXPECT_NE(text.find(" 2 ---"), std::string::npos) << text;  // the private one is listed, refused later
  EXPECT_EQ(text.find("Modem Only"), std::string::npos) << text;
  EXPECT_NE(text.find("Connecting to (201) 555-0101  Test Board  Newark, NJ ..."), std::string::npos) << text;
  EXPECT_NE(text.find("Press Ctrl-Y twice to come back here (or Ctrl-] twice)"), std::string::npos);
  EXPECT_NE(text.find(kBanner), std::string::npos);
  EXPECT_NE(text.find("Connection to (201) 555-0101  Test Board  Newark, NJ closed"), std::string::npos) << text;
  EXPECT_NE(board.received.find(std::string("hello\r\0", 7)), std::string::npos);
  EXPECT_FALSE(kit::time_limits.logoff_pending);
  EXPECT_EQ(kit::relay_state(), kit::RelayState::idle);
  const std::string log = test::read_file("CALLER");
  EXPECT_NE(log.find("Board: (201) 555-0101  Test Board"), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1:" + std::to_string(board.port)), std::string::npos) << log;
}

// The escape key or Ctrl-] once passes on with the next byte; twice, the
// caller is back. Every byte the caller sends passes, those the kit's input
// would swallow too; 255 both ways is doubled on the board's side only.
TEST_F(Connect, TheEscapeAndEveryByteBothWays) {
  for (const char* escape : {"\x1d\x1d", "\x19\x19", "\x19\x1d\x1d"}) {
    SCOPED_TRACE(escape);
    SetUp();
    const std::string opening = "\xFF\xFF";  // the board's 255
    ScriptedBoard board(opening);
    write_boards("telnet://127.0.0.1:" + std::to_string(board.port));
    caller->steps = {{kFind, "test board\r"},
                     {kNumber, "1\r"},
                     {kBanner, std::string("\x13\x0b\xE3\xFF\x1dx\x19y!", 9)},
                     {"y!", escape},
                     {test::kPressEnter.data(), "\r"}};
    app::connect_board();
    board.finish();
    EXPECT_TRUE(board.door_closed);
    const std::string typed("\x13\x0b\xE3\xFF\xFF\x1dx\x19y!", 10);
    EXPECT_EQ(board.received, typed);
    EXPECT_NE(caller->seen.find("\xFF" + kBanner), std::string::npos);
    EXPECT_EQ(caller->seen.find("\xFF\xFF"), std::string::npos);
    EXPECT_NE(shown().find("Connection to (201) 555-0101  Test Board  Newark, NJ closed"), std::string::npos);
  }
}

// A caller's terminal answers a board's probe by itself, and the answer
// may come between the escape's two presses (the board's first screen
// arriving just then): it passes on and the escape still works. Any other
// sequence there lets the first press go to the board.
TEST_F(Connect, ATerminalsReportBetweenTheEscapesPressesKeepsTheEscape) {
  struct Row {
    const char* keys;
    bool back;
  } rows[] = {
      {"\x19\x1b[24;80R\x19", true},
      {"\x1d\x1b[0n\x1d", true},
      {"\x19\x1b[?1;2c\x19", true},
      {"\x19\x1b[A\x19", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    SetUp();
    ScriptedBoard board;
    write_boards("telnet://127.0.0.1:" + std::to_string(board.port));
    caller->steps = {{kFind, "test board\r"}, {kNumber, "1\r"}, {kBanner, row.keys}};
    // Still on the board: its echo comes back, and BYE makes it hang up.
    if (!row.back) caller->steps.push_back({"\x1b[A", "BYE\r"});
    caller->steps.push_back({test::kPressEnter.data(), "\r"});
    app::connect_board();
    board.finish();
    // The escape closes the door's side; BYE, the board's.
    EXPECT_EQ(board.door_closed, row.back) << board.received;
    EXPECT_NE(shown().find("Connection to (201) 555-0101  Test Board  Newark, NJ closed"), std::string::npos);
    if (!row.back) {
      EXPECT_EQ(board.received.substr(0, 4), "\x19\x1b[A") << board.received;
    }
  }
}

// A UTF-8 board reaches a UTF-8 caller byte for byte, and what the caller
// types reaches the board as typed; with CONNECT_CP437 the board's CP437 is
// translated both ways as the door's own screens are. The sysop's screen
// shows the board's screen as the caller sees it either way.
TEST_F(Connect, AUtf8CallerAndTheSysopsScreen) {
  struct Row {
    const char* name;
    bool translate;
    std::string from_board;  // before the banner
    std::string at_caller;
    std::string typed;
    std::string at_board;
    std::string mirrored;  // as UTF-8
  };
  const Row rows[] = {
      {"passed through", false, "Caf\xC3\xA9 \xE2\x95\x94\xE2\x82\xAC\xFF\xFF ",
       "Caf\xC3\xA9 \xE2\x95\x94\xE2\x82\xAC\xFF ", "caf\xC3\xA9!", "caf\xC3\xA9!",
       "Caf\xC3\xA9 \xE2\x95\x94?? Welcome"},
      {"CP437 translated", true, "Caf\x82 ", "Caf\xC3\xA9 ", "caf\xC3\xA9!", "caf\x82!", "Caf\xC3\xA9 Welcome"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    app::connect_state.connect_cp437_on = r.translate;
    ScriptedBoard board(r.from_board);
    write_boards("telnet://127.0.0.1:" + std::to_string(board.port));
    machine::caller_terminal_force(0, machine::Charset::utf8);
    caller->steps = {
        {kFind, "newark\r"}, {kNumber, "1\r"}, {kBanner, r.typed}, {"!", "BYE"}, {test::kPressEnter.data(), "\r"}};
    app::connect_board();
    board.finish();
    EXPECT_NE(caller->seen.find(r.at_caller + kBanner), std::string::npos) << r.name;
    EXPECT_EQ(board.received.substr(0, r.at_board.size()), r.at_board);
    EXPECT_NE(machine::video_page_text().find(r.mirrored), std::string::npos) << machine::video_page_text();
    // The door's own lines after it are translated again.
    EXPECT_TRUE(machine::caller_terminal.caller_utf8);
  }
}

// The board asks for the window and the terminal type the caller's telnet
// gave.
TEST_F(Connect, TheCallersWindowAndTerminalTypeArePassedOn) {
  const std::string opening = "\xFF\xFD\x1F\xFF\xFD\x18\xFF\xFA\x18\x01\xFF\xF0";
  ScriptedBoard board(opening);
  write_boards("telnet://127.0.0.1:" + std::to_string(board.port));
  machine::caller_terminal.caller_terminal_type = "ANSI";
  machine::caller_terminal.caller_columns = 80;
  machine::caller_terminal.caller_rows = 25;
  caller->steps = {{kFind, "newark\r"}, {kNumber, "1\r"}, {kBanner, "BYE"}, {test::kPressEnter.data(), "\r"}};
  app::connect_board();
  board.finish();
  EXPECT_NE(board.received.find("\xFF\xFB\x1F\xFF\xFA\x1F" + std::string("\0P\0\x19", 4) + "\xFF\xF0"),
            std::string::npos);
  EXPECT_NE(board.received.find("\xFF\xFB\x18"), std::string::npos);
  EXPECT_NE(board.received.find("\xFF\xFA\x18" + std::string(1, '\0') + "ANSI\xFF\xF0"), std::string::npos);
}

// A caller who hangs up, or whose time runs out, mid-session: the board is
// hung up on, and the door goes on to log the caller off.
TEST_F(Connect, TheCallersSessionEndingClosesTheBoard) {
  struct Row {
    const char* name;
    std::function<void(ScriptedCaller&)> end;
  };
  const Row rows[] = {
      {"hang-up", [](ScriptedCaller& c) { c.carrier_ = false; }},
      {"time limit", [](ScriptedCaller&) { kit::sys_set_word(kit::sys_field::time_allowed, 0); }},
      {"the sysop's F8", [](ScriptedCaller&) { machine::keyboard_push_extended(0x42); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    ScriptedBoard board;
    write_boards("telnet://127.0.0.1:" + std::to_string(board.port));
    caller->steps = {{kFind, "newark\r"}, {kNumber, "1\r"}, {kBanner, "", r.end}};
    app::connect_board();
    board.finish();
    EXPECT_TRUE(board.door_closed);
    EXPECT_TRUE(kit::time_limits.logoff_pending);
    EXPECT_EQ(kit::relay_state(), kit::RelayState::idle);
    EXPECT_EQ(shown().find("Connection to"), std::string::npos);
  }
}

// F10 chats with the relay held: the chat's keys are not the board's; the
// sysop's keys after it are.
TEST_F(Connect, TheSysopsChatPausesTheRelay) {
  ScriptedBoard board;
  write_boards("telnet://127.0.0.1:" + std::to_string(board.port));
  caller->steps = {{kFind, "newark\r"},
                   {kNumber, "1\r"},
                   {kBanner, "",
                    [](ScriptedCaller&) {
                      machine::keyboard_push_extended(0x44);
                      machine::keyboard_push_text("hi\x1b");
                      // Once the chat is over.
                      machine::clock_schedule(
                          5000, [](void*) { machine::keyboard_push_text("BYE"); }, nullptr);
                    }},
                   {test::kPressEnter.data(), "\r"}};
  app::connect_board();
  board.finish();
  EXPECT_EQ(board.received, "BYE");
  EXPECT_NE(shown().find("Sysop CHAT active"), std::string::npos);
  EXPECT_NE(shown().find("Connection to (201) 555-0101  Test Board  Newark, NJ closed"), std::string::npos);
  EXPECT_FALSE(kit::time_limits.logoff_pending);
}

// A board that never reads while it toggles an option for ever: the answers
// it is owed take no memory, and the escape still brings the caller back.
TEST_F(Connect, AnOptionStormFromABoardThatNeverReadsCostsNothing) {
  HostileBoard board([](int fd, const std::atomic<bool>& done) {
    std::string storm;
    const std::string toggle("\xFF\xFD\x00\xFF\xFE\x00", 6);  // DO BINARY, DONT BINARY
    for (int i = 0; i < 10000; ++i) storm += toggle;
    if (!send_all(fd, kBanner)) return;
    for (int i = 0; i < 500; ++i)  // 30 MB: as many answers owed without the flags
      if (!send_all(fd, storm)) return;
    send_all(fd, "STORM OVER");
    wait_for_hang_up(fd, done);
  });
  write_boards("telnet://127.0.0.1:" + std::to_string(board.port));
  caller->steps = {
      {kFind, "newark\r"}, {kNumber, "1\r"}, {"STORM OVER", "\x19\x19"}, {test::kPressEnter.data(), "\r"}};
  app::connect_board();
  EXPECT_LT(kit::relay_most_held(), 1u << 20);
  EXPECT_NE(shown().find("Connection to (201) 555-0101  Test Board  Newark, NJ closed"), std::string::npos);
  EXPECT_EQ(kit::relay_state(), kit::RelayState::idle);
}

// A board that stops reading: the caller is still read, the escape is seen
// behind all the caller typed, and what could not be queued is dropped and
// owned up to.
TEST_F(Connect, TheEscapeBehindABacklogOfABoardThatNeverReads) {
  HostileBoard board([](int fd, const std::atomic<bool>& done) {
    if (send_all(fd, kBanner)) wait_for_hang_up(fd, done);
  });
  write_boards("telnet://127.0.0.1:" + std::to_string(board.port));
  caller->steps = {{kFind, "newark\r"},
                   {kNumber, "1\r"},
                   {kBanner, std::string(8 << 20, 'a') + "\x19\x19"},
                   {test::kPressEnter.data(), "\r"}};
  app::connect_board();
  const std::string text = shown();
  EXPECT_NE(text.find("Connection to (201) 555-0101  Test Board  Newark, NJ closed"), std::string::npos) << text;
  EXPECT_NE(text.find(" characters you typed were lost: the board was not reading"), std::string::npos);
  EXPECT_GT(kit::relay_dropped(), 0);
  EXPECT_LT(kit::relay_most_held(), 1u << 20);
  EXPECT_LT(kit::relay_dropped(), 8 << 20);
  EXPECT_FALSE(kit::time_limits.logoff_pending);
}

TEST_F(Connect, RefusalsAndFailuresGiveALineAndGoBack) {
  struct Row {
    const char* name;
    bool allow_local;
    const char* number;
    const char* line;
  };
  // A port nobody listens on, found by closing a listener.
  int closed_port = 0;
  ::close(test::loopback_listener(closed_port));
  const Row rows[] = {
      {"private", false, "2\r", "10.1.2.3 is a private address, which this door does not connect to"},
      {"loopback without CONNECT_LOCAL", false, "1\r", "127.0.0.1 is a loopback address"},
      {"nobody listening", true, "1\r", "failed: Connection refused"},
      {"no such number", true, "3\r", "No board numbered 3"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    app::connect_state.connect_local_on = r.allow_local;
    write_boards("telnet://127.0.0.1:" + std::to_string(closed_port));
    caller->steps = {{kFind, "newark\r"}, {kNumber, r.number}, {test::kPressEnter.data(), "\r"}};
    app::connect_board();
    EXPECT_NE(shown().find(r.line), std::string::npos) << shown();
    EXPECT_FALSE(kit::time_limits.logoff_pending);
    EXPECT_EQ(test::read_file("CALLER"), "");
  }
}

// A port that never answers: its listener's queue is full, so a connection
// to it is never taken up.
class DeadPort {
 public:
  DeadPort() {
    listener_ = test::loopback_listener(port);
    ::listen(listener_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    for (int i = 0; i < 3; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(fd);
    }
    ::usleep(50000);
  }
  ~DeadPort() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  int port = 0;

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
};

TEST_F(Connect, ABoardThatNeverAnswersTimesOut) {
  DeadPort dead;
  app::connect_state.connect_timeout_ms = 500;
  write_boards("telnet://127.0.0.1:" + std::to_string(dead.port));
  caller->steps = {{kFind, "newark\r"}, {kNumber, "1\r"}, {test::kPressEnter.data(), "\r"}};
  app::connect_board();
  EXPECT_NE(shown().find("Connection to (201) 555-0101  Test Board  Newark, NJ failed: no answer"),
            std::string::npos)
      << shown();
  EXPECT_FALSE(kit::time_limits.logoff_pending);
}

// The names the tests' lookup knows: each leads to loopback ports; any
// other name is not found, and "silent.example" is never answered.
std::map<std::string, std::vector<int>>& board_names() {
  static std::map<std::string, std::vector<int>> names;
  return names;
}

std::string board_lookup(const std::string& host, int, std::vector<machine::RemoteAddress>& found) {
  if (host == "silent.example")
    for (;;) ::pause();
  auto it = board_names().find(host);
  if (it == board_names().end()) return host + " cannot be found (Name or service not known)";
  for (int port : it->second) {
    machine::RemoteAddress r;
    auto* in = reinterpret_cast<sockaddr_in*>(&r.address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in->sin_port = htons(static_cast<std::uint16_t>(port));
    r.length = sizeof(sockaddr_in);
    found.push_back(r);
  }
  return {};
}

// A name that leads to a dead address first and the board second reaches
// the board long before the time-out.
TEST_F(Connect, ADeadFirstAddressLeavesTimeForTheNext) {
  DeadPort dead;
  ScriptedBoard board;
  board_names()["board.example"] = {dead.port, board.port};
  machine::remote_use_lookup(board_lookup);
  app::connect_state.connect_timeout_ms = 60000;
  write_boards("telnet://board.example:23");
  caller->steps = {{kFind, "newark\r"}, {kNumber, "1\r"}, {kBanner, "BYE"}, {test::kPressEnter.data(), "\r"}};
  app::connect_board();
  board.finish();
  EXPECT_EQ(board.received, "BYE");
  EXPECT_NE(shown().find("Connection to (201) 555-0101  Test Board  Newark, NJ closed"), std::string::npos)
      << shown();
}

// A resolver that never answers is given up on at the time-out, and its
// child with it; a name not found is said so.
TEST_F(Connect, ASilentResolverTimesOutAndANameNotFoundIsSaid) {
  machine::remote_use_lookup(board_lookup);
  app::connect_state.connect_timeout_ms = 300;
  write_boards("telnet://silent.example");
  caller->steps = {{kFind, "newark\r"}, {kNumber, "1\r"}, {test::kPressEnter.data(), "\r"}};
  app::connect_board();
  EXPECT_NE(shown().find("Test Board  Newark, NJ failed: no answer"), std::string::npos) << shown();
  EXPECT_EQ(machine::resolver_state(), machine::ResolverState::idle);

  SetUp();
  machine::remote_use_lookup(board_lookup);
  write_boards("telnet://nowhere.example");
  caller->steps = {{kFind, "newark\r"}, {kNumber, "1\r"}, {test::kPressEnter.data(), "\r"}};
  app::connect_board();
  EXPECT_NE(shown().find("nowhere.example cannot be found"), std::string::npos) << shown();
  EXPECT_FALSE(kit::time_limits.logoff_pending);
}

// Once the relay is connecting, `what` happens to the caller (context).
struct WhileConnecting {
  ScriptedCaller* caller;
  std::function<void(ScriptedCaller&)> what;
};
void act_while_connecting(void* context) {
  auto* w = static_cast<WhileConnecting*>(context);
  if (kit::relay_state() != kit::RelayState::connecting) {
    machine::clock_schedule(10, act_while_connecting, context);
    return;
  }
  w->what(*w->caller);
}

// While the name is looked up and while the connection is being made, the
// caller's escape, a hang-up, the time limit and the sysop's F8 each end the
// wait at once, long before the time-out.
TEST_F(Connect, WhileLookingUpOrConnectingTheDoorKeepsItsDuties) {
  DeadPort dead;
  struct Row {
    const char* name;
    std::function<void(ScriptedCaller&)> what;
    bool logs_off;
  };
  const Row rows[] = {
      {"the escape", [](ScriptedCaller& c) { c.feed("\x1d\x1d"); }, false},
      {"hang-up", [](ScriptedCaller& c) { c.carrier_ = false; }, true},
      {"time limit", [](ScriptedCaller&) { kit::sys_set_word(kit::sys_field::time_allowed, 0); }, true},
      {"the sysop's F8", [](ScriptedCaller&) { machine::keyboard_push_extended(0x42); }, true},
  };
  const std::string addresses[] = {"telnet://silent.example", "telnet://127.0.0.1:" + std::to_string(dead.port)};
  for (const std::string& address : addresses) {
    for (const Row& r : rows) {
      SCOPED_TRACE(address + ", " + r.name);
      SetUp();
      machine::remote_use_lookup(board_lookup);
      app::connect_state.connect_timeout_ms = 60000;
      write_boards(address);
      WhileConnecting w{caller, r.what};
      caller->steps = {
          {kFind, "newark\r"},
          {kNumber, "1\r", [&w](ScriptedCaller&) { machine::clock_schedule(10, act_while_connecting, &w); }},
          {test::kPressEnter.data(), "\r"}};
      app::connect_board();
      EXPECT_EQ(kit::time_limits.logoff_pending, r.logs_off);
      EXPECT_EQ(kit::relay_state(), kit::RelayState::idle);
      EXPECT_EQ(machine::resolver_state(), machine::ResolverState::idle);
      EXPECT_EQ(shown().find("no answer"), std::string::npos) << shown();
      if (!r.logs_off) {
        EXPECT_EQ(kit::relay_end_reason(), kit::RelayEnd::escape);
      }
    }
  }
}

// An address that runs past the 79 columns of its listing line is offered
// only as the address file of the listing's own edition gives it, whole;
// without one, or with one of another edition, the board is not offered.
TEST_F(Connect, AnAddressCutByItsLineIsOfferedOnlyWholeFromTheAddressFile) {
  enum class AddressFile { none, own_edition, other_edition };
  struct Row {
    const char* name;
    AddressFile file;
    bool offered;
  };
  const Row rows[] = {
      {"no address file", AddressFile::none, false},
      {"the listing's own", AddressFile::own_edition, true},
      {"another edition's", AddressFile::other_edition, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    ScriptedBoard board;
    const std::string address = "telnet://127.0.0.1:" + std::to_string(board.port);
    // Its last digit falls past the line's 79th column.
    const std::string line_2 = std::string(listing::line_capacity + 1 - address.size(), ' ') + address;
    {
      listing::RecordFile file;
      ASSERT_EQ(listing::create_listing_file(file, "ringvale.txt"), 0);
      listing::write_listing_record(file, {"201", "(201) 555-0101  Test Board  Newark, NJ", line_2});
      listing::close_record_file(file);
    }
    if (r.file != AddressFile::none) {
      listing::Edition edition;
      ASSERT_TRUE(listing::edition_of_file("ringvale.txt", edition));
      if (r.file == AddressFile::other_edition) edition.hash ^= 1;
      test::write_file("ringvale.txt.adr", listing::address_file_start(edition) + "0 " + address + "\n");
    }
    caller->steps = {{kFind, "newark\r"}, {kNumber, "1\r"}, {kBanner, "BYE"}, {test::kPressEnter.data(), "\r"}};
    if (!r.offered) {
      caller->steps = {{kFind, "newark\r"}, {test::kPressEnter.data(), "\r"}};
      // The board is never called: its wait for a caller is cut short.
      board.finish_now();
    }
    app::connect_board();
    board.finish();
    EXPECT_EQ(shown().find("No board to connect to found for") == std::string::npos, r.offered) << shown();
    EXPECT_EQ(board.received, r.offered ? "BYE" : "");
  }
}

TEST_F(Connect, AnEmptyAnswerGoesBackToTheMenu) {
  write_boards("telnet://127.0.0.1:23");
  for (const char* keys : {"\r", "newark\r\r"}) {
    SetUp();
    write_boards("telnet://127.0.0.1:23");
    caller->feed(keys);
    app::connect_board();
    EXPECT_EQ(shown().find("Connecting"), std::string::npos) << keys;
    EXPECT_FALSE(kit::time_limits.logoff_pending) << keys;
  }
}

}  // namespace
