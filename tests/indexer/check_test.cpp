// ringindex --check against scripted boards on loopback addresses of their
// own; names only through the lookup's seam.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "indexer/check.h"
#include "indexer/check_terminal.h"
#include "listing/check_results.h"
#include "listing/record_file.h"
#include "machine/net/remote_address.h"
#include "machine/net/resolver.h"
#include "tests/indexer/index_run.h"
#include "tests/support/test_machine.h"

namespace {

using listing::CheckFailure;
using listing::CheckResult;

enum class Kind { screen, refuses, silent, closes, floods, options, never_answers };

// The first screen the screen board shows: its telnet requests around it,
// the probe for the screen's size at its end.
const std::string kTelnetAsks = "\xff\xfd\x18\xff\xfb\x01\xff\xfb\x03\xff\xfa\x18\x01\xff\xf0";
const std::string kScreen = "\x1b[2J\x1b[1;33mWelcome to the Board \xcd\xcd\xcd\r\n\x1b[0mPress a key";
const std::string kProbe = "\x1b[255;255H\x1b[6n";

// The connections the boards hold, for how many the check has open at once:
// at each new one, those whose other end has not closed yet. The check's
// close reaches its board before its next connection does, on loopback.
struct OpenConnections {
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> open;  // the board's host, the descriptor
  int most = 0;
  int most_to_one_host = 0;
};
OpenConnections connections_held;

void connection_taken(const std::string& host, int fd) {
  std::lock_guard<std::mutex> hold(connections_held.mutex);
  int all = 1;
  int same_host = 1;
  for (const auto& [other_host, other] : connections_held.open) {
    pollfd p{other, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) continue;
    ++all;
    if (other_host == host) ++same_host;
  }
  connections_held.most = std::max(connections_held.most, all);
  connections_held.most_to_one_host = std::max(connections_held.most_to_one_host, same_host);
  connections_held.open.emplace_back(host, fd);
}

void connection_ended(int fd) {
  std::lock_guard<std::mutex> hold(connections_held.mutex);
  std::erase_if(connections_held.open, [fd](const auto& held) { return held.second == fd; });
  ::close(fd);
}

// One board on 127.0.0.N and a free port, acting as `kind` for every
// connection; it keeps what the check sent it.
class Board {
 public:
  Board(Kind kind, int n) : kind_(kind) {
    host_ = "127.0.0." + std::to_string(n);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    if (kind == Kind::refuses) {
      ::close(listener_);  // nothing listens there now
      listener_ = -1;
      return;
    }
    ::listen(listener_, kind == Kind::never_answers ? 0 : 8);
    if (kind == Kind::never_answers) {
      // A full queue: the next connection's SYN goes unanswered.
      for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(fd);
      }
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~Board() {
    stop();
    for (int fd : fillers_) ::close(fd);
  }
  void stop() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  // What the check sent, connection by connection.
  std::vector<std::string> heard() {
    std::lock_guard<std::mutex> hold(mutex_);
    return heard_;
  }
  std::size_t connections() {
    std::lock_guard<std::mutex> hold(mutex_);
    return heard_.size();
  }

 private:
  // Each connection on its own thread, as a board serves its callers.
  void serve() {
    std::vector<std::thread> callers;
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      std::size_t at = 0;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        at = heard_.size();
        heard_.emplace_back();
      }
      connection_taken(host_, fd);
      callers.emplace_back([this, fd, at] {
        talk(fd, at);
        connection_ended(fd);
      });
    }
    for (std::thread& t : callers) t.join();
  }
  bool send_all(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void listen_to(int fd, std::size_t at) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      std::lock_guard<std::mutex> hold(mutex_);
      heard_[at].append(buffer, static_cast<std::size_t>(n));
    }
  }
  void talk(int fd, std::size_t at) {
    switch (kind_) {
      case Kind::screen:
        send_all(fd, kTelnetAsks + kScreen + kProbe);
        listen_to(fd, at);
        break;
      case Kind::silent: listen_to(fd, at); break;
      case Kind::closes: break;
      case Kind::floods: {
        const std::string lines(4096, 'x');
        while (send_all(fd, lines)) {
        }
        break;
      }
      case Kind::options: {
        std::string storm;
        for (int i = 0; i < 512; ++i) storm.append("\xff\xfd\x00\xff\xfe\x00", 6);  // DO, DONT BINARY
        while (send_all(fd, storm)) {
        }
        break;
      }
      default: break;
    }
  }
  Kind kind_;
  std::string host_;
  int port_ = 0;
  int listener_ = -1;
  std::vector<int> fillers_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> heard_;
};

// A listing of one board per address, each on its record's second line.
void write_listing(const std::string& path, const std::vector<std::string>& addresses) {
  listing::RecordFile f;
  ASSERT_EQ(listing::create_listing_file(f, path), 0);
  int n = 0;
  for (const std::string& address : addresses) {
    ++n;
    listing::ListingRecord r;
    r.area_code = "201";
    r.line_1 = "(201) 555-" + std::to_string(1000 + n) + "  Board " + std::to_string(n);
    r.line_2 = "      Sysop: Someone  " + address;
    ASSERT_EQ(listing::write_listing_record(f, r), 0);
  }
  ASSERT_EQ(listing::close_record_file(f), 0);
}

std::string address_of(const Board& b) { return "telnet://" + b.host() + ":" + std::to_string(b.port()); }

std::vector<CheckResult> read_results(const std::string& path) {
  std::vector<CheckResult> all;
  listing::CheckResults results;
  if (!listing::read_check_results(path, results)) return all;
  for (const auto& [key, entry] : results.entries) {
    CheckResult r;
    EXPECT_TRUE(listing::read_check_result_at(path, entry, r)) << key;
    all.push_back(r);
  }
  return all;
}

const CheckResult* result_for(const std::vector<CheckResult>& all, const std::string& host, int port) {
  for (const CheckResult& r : all)
    if (r.host == host && r.port == port) return &r;
  return nullptr;
}

// The seam's names: board.test is the screen board's address; no other
// name is found.
std::string screen_board_host;
std::string test_lookup(const std::string& host, int port, std::vector<machine::RemoteAddress>& found) {
  if (host == "board.test" && machine::remote_numeric(screen_board_host, port, found)) return {};
  return host + " cannot be found (Name or service not known)";
}

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::make_temp_dir(false);
    machine::remote_use_lookup(test_lookup);
  }
  void TearDown() override {
    machine::resolver_stop();
    machine::remote_use_lookup(nullptr);
  }
  std::string listing_path() const { return folder_ + "/ringvale.txt"; }
  std::string results_path() const { return folder_ + "/ringvale.txt.chk"; }
  indexer::CheckTotals run(bool allow_local = true, int parallel = 64, int timeout_ms = 2000) {
    indexer::CheckOptions options;
    options.listing = listing_path();
    options.parallel = parallel;
    options.timeout_ms = timeout_ms;
    options.allow_local = allow_local;
    indexer::CheckTotals totals;
    EXPECT_EQ(indexer::check_run(options, totals), 0);
    return totals;
  }
  std::string folder_;
};

// Each behaviour with what the results record for it, and what the check
// said to the boards that listen: telnet answers, the terminal's answer to
// the probe, one line end.
TEST_F(Check, EachBoardsBehaviourWithWhatTheResultsRecord) {
  struct Case {
    Kind kind;
    CheckFailure failure;
    std::size_t preview;  // its length; kScreen's for the screen board
  };
  const Case cases[] = {
      {Kind::screen, CheckFailure::none, kScreen.size() + kProbe.size()},
      {Kind::refuses, CheckFailure::refused, 0},
      {Kind::silent, CheckFailure::none, 0},
      {Kind::closes, CheckFailure::closed, 0},
      {Kind::floods, CheckFailure::none, listing::preview_limit},
      {Kind::options, CheckFailure::none, 0},
      {Kind::never_answers, CheckFailure::no_answer, 0},
  };
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::string> addresses;
  int n = 10;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<Board>(c.kind, n++));
    addresses.push_back(address_of(*boards.back()));
  }
  screen_board_host = boards[0]->host();
  addresses.push_back("telnet://board.test:" + std::to_string(boards[0]->port()));
  addresses.push_back("telnet://nowhere.test");
  addresses.push_back(addresses[0]);  // listed twice, tried once
  write_listing(listing_path(), addresses);

  const indexer::CheckTotals totals = run();
  EXPECT_EQ(totals.checked, 9);
  EXPECT_EQ(totals.answered, 5);
  EXPECT_EQ(totals.failed, 4);
  const std::vector<CheckResult> all = read_results(results_path());
  ASSERT_EQ(all.size(), 9U);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(addresses[i]);
    const CheckResult* r = result_for(all, boards[i]->host(), boards[i]->port());
    ASSERT_NE(r, nullptr);
    const bool answered = cases[i].failure == CheckFailure::none;
    EXPECT_EQ(r->failure, cases[i].failure);
    EXPECT_EQ(r->answered, answered);
    EXPECT_EQ(r->attempts, 1);
    EXPECT_EQ(r->successes, answered ? 1 : 0);
    EXPECT_GT(r->tried, 0);
    EXPECT_EQ(r->last_answered, answered ? r->tried : 0);
    EXPECT_EQ(r->down_since, answered ? 0 : r->tried);
    EXPECT_EQ(r->preview.size(), cases[i].preview);
  }
  const CheckResult* screen = result_for(all, boards[0]->host(), boards[0]->port());
  EXPECT_EQ(screen->preview, kScreen + kProbe);
  const CheckResult* named = result_for(all, "board.test", boards[0]->port());
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->preview, kScreen + kProbe);
  const CheckResult* unknown = result_for(all, "nowhere.test", 23);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->failure, CheckFailure::not_found);

  for (auto& board : boards) board->stop();
  // WILL TERMINAL-TYPE, DO ECHO, DO SUPPRESS-GO-AHEAD, the terminal type
  // ANSI (in any order), the cursor at the corner of 80x25, one line end,
  // and nothing else: from each of the two connections.
  const std::string agreed[] = {"\xff\xfb\x18", "\xff\xfd\x01", "\xff\xfd\x03",
                                std::string("\xff\xfa\x18\0ANSI\xff\xf0", 10)};
  const std::size_t telnet = 19;
  const std::string ending = "\x1b[25;80R\r\n";
  ASSERT_EQ(boards[0]->heard().size(), 2U);
  for (const std::string& heard : boards[0]->heard()) {
    ASSERT_EQ(heard.size(), telnet + ending.size()) << testing::PrintToString(heard);
    for (const std::string& command : agreed)
      EXPECT_NE(heard.substr(0, telnet).find(command), std::string::npos) << testing::PrintToString(heard);
    EXPECT_EQ(heard.substr(telnet), ending);
  }
  EXPECT_EQ(boards[2]->heard(), std::vector<std::string>{"\r\n"});
}

// Loopback and private addresses are tried only when the sysop allows it.
TEST_F(Check, ALocalAddressIsNotTriedUnlessAllowed) {
  Board board(Kind::screen, 30);
  write_listing(listing_path(), {address_of(board)});
  const indexer::CheckTotals totals = run(false);
  EXPECT_EQ(totals.failed, 1);
  board.stop();
  EXPECT_EQ(board.connections(), 0U);
  const std::vector<CheckResult> all = read_results(results_path());
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].failure, CheckFailure::barred);
}

// The next check counts on from the last: a board that stops answering
// keeps its last success's date and screen; the results of an address the
// listing no longer has stay.
TEST_F(Check, TheNextCheckCountsOnAndKeepsTheLastSuccess) {
  auto first = std::make_unique<Board>(Kind::screen, 40);
  Board other(Kind::silent, 41);
  const std::string address = address_of(*first);
  const std::string host = first->host();
  const int port = first->port();
  write_listing(listing_path(), {address, address_of(other)});
  run();
  const std::vector<CheckResult> before = read_results(results_path());
  const CheckResult* answered = result_for(before, host, port);
  ASSERT_NE(answered, nullptr);
  ASSERT_TRUE(answered->answered);

  first.reset();  // nothing listens there now
  write_listing(listing_path(), {address});
  run();
  run();
  const std::vector<CheckResult> after = read_results(results_path());
  ASSERT_EQ(after.size(), 2U);
  const CheckResult* refused = result_for(after, host, port);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->failure, CheckFailure::refused);
  EXPECT_EQ(refused->attempts, 3);
  EXPECT_EQ(refused->successes, 1);
  EXPECT_EQ(refused->last_answered, answered->tried);
  EXPECT_GE(refused->down_since, answered->tried);
  EXPECT_LE(refused->down_since, refused->tried);
  EXPECT_EQ(refused->preview, kScreen + kProbe);
  const CheckResult* kept = result_for(after, other.host(), other.port());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->attempts, 1);
}

// Never more connections in flight than --parallel, never two at once to
// the same host however many ports it has.
TEST_F(Check, TheConnectionsInFlightStayWithinBounds) {
  struct Case {
    const char* name;
    std::vector<int> hosts;  // 127.0.0.N of each silent board
    int parallel;
    int most;
    int most_to_one_host;
  };
  const Case cases[] = {
      {"five hosts, two at once", {60, 61, 62, 63, 64}, 2, 2, 1},
      {"one host, four ports", {65, 65, 65, 65}, 8, 1, 1},
      {"two hosts of two ports each", {66, 66, 67, 67}, 8, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<Board>> boards;
    std::vector<std::string> addresses;
    for (int n : c.hosts) {
      boards.push_back(std::make_unique<Board>(Kind::silent, n));
      addresses.push_back(address_of(*boards.back()));
    }
    write_listing(listing_path(), addresses);
    {
      std::lock_guard<std::mutex> hold(connections_held.mutex);
      connections_held.most = connections_held.most_to_one_host = 0;
    }
    const indexer::CheckTotals totals = run(true, c.parallel, 300);
    EXPECT_EQ(totals.answered, static_cast<std::int64_t>(c.hosts.size()));
    for (auto& board : boards) board->stop();
    EXPECT_EQ(connections_held.most, c.most);
    EXPECT_EQ(connections_held.most_to_one_host, c.most_to_one_host);
  }
}

// The terminal the check pretends to be: where its cursor is when a board
// asks, and what else it answers.
TEST(CheckTerminal, AnswersAsAnAnsiTerminalOf80By25) {
  struct Case {
    std::string sent;
    std::string answer;
  };
  const Case cases[] = {
      {"\x1b[6n", "\x1b[1;1R"},
      {"\x1b[255;255H\x1b[6n", "\x1b[25;80R"},
      {"Hello\x1b[6n", "\x1b[1;6R"},
      {std::string(80, 'x') + "\x1b[6n", "\x1b[2;1R"},
      {"\x1b[10;20H\x1b[s\x1b[H\x1b[u\x1b[6n", "\x1b[10;20R"},
      {"\x1b[5;5H\x1b[2J\x1b[6n", "\x1b[1;1R"},
      {"\x1b[5;5H\x1b[3A\x1b[10C\r\n\n\x1b[6n", "\x1b[4;1R"},
      {"a\tb\x08\x1b[6n", "\x1b[1;9R"},
      {std::string(30, '\n') + "\x1b[6n", "\x1b[25;1R"},
      {"\x1b[5n", "\x1b[0n"},
      {"\x1b[?6n\x1b[=5n\x1b[c", ""},
  };
  for (const Case& c : cases) {
    indexer::CheckTerminal terminal;
    std::string answers;
    // A byte at a time, as a board's reads may split it.
    for (char b : c.sent) indexer::check_terminal_input(terminal, std::string_view(&b, 1), answers);
    EXPECT_EQ(answers, c.answer) << testing::PrintToString(c.sent);
  }
}

// The program: a second check while one runs is refused; a check that is
// stopped leaves the last results whole; a reindex meanwhile is safe.
struct Program {
  pid_t pid = -1;
  int err = -1;
};

Program start_program(const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  Program run;
  run.pid = ::fork();
  if (run.pid == 0) {
    ::dup2(pipe_fds[1], 2);
    std::vector<char*> argv;
    std::string program = RINGINDEX_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  run.err = pipe_fds[0];
  return run;
}

int finish_program(Program& run, std::string& err) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(run.err, buffer, sizeof buffer);
    if (n <= 0) break;
    err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(run.err);
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Check, AStoppedCheckLeavesTheLastResultsWholeAndASecondIsRefused) {
  Board screen(Kind::screen, 50);
  Board silent(Kind::silent, 51);
  write_listing(listing_path(), {address_of(screen), address_of(silent)});
  run();
  const std::string last = test::read_file(results_path());
  ASSERT_NE(last, "");

  Program first = start_program({"--check", listing_path(), "--timeout", "60", "--allow-local"});
  // The silent board holds the first check once it is connected to it.
  for (int i = 0; i < 1000 && silent.connections() < 2; ++i) ::usleep(10000);
  ASSERT_EQ(silent.connections(), 2U);
  ASSERT_EQ(::access((results_path() + ".new").c_str(), F_OK), 0);

  Program second = start_program({"--check", listing_path(), "--allow-local"});
  std::string second_err;
  EXPECT_EQ(finish_program(second, second_err), indexer::error_check_busy);
  EXPECT_NE(second_err.find("already running"), std::string::npos) << second_err;

  // A reindex meanwhile replaces the listing; the check reads it no more.
  write_listing(listing_path() + ".next", {address_of(screen)});
  ASSERT_EQ(std::rename((listing_path() + ".next").c_str(), listing_path().c_str()), 0);

  ::kill(first.pid, SIGTERM);
  std::string first_err;
  EXPECT_EQ(finish_program(first, first_err), indexer::error_check);
  EXPECT_NE(first_err.find("stopped; the last results are kept"), std::string::npos) << first_err;
  EXPECT_EQ(test::read_file(results_path()), last);
  EXPECT_NE(::access((results_path() + ".new").c_str(), F_OK), 0);
}

}  // namespace
