// The check: the listing's addresses gathered, host by host; connections
// started while fewer than the limit are in flight and their host has none;
// each watched in one poll() until it is refused, times out, closes, or has
// given its first screen; its result written out as it ends, merged with
// what the last results said of it.
#include "indexer/check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "indexer/check_terminal.h"
#include "listing/address_file.h"
#include "listing/check_results.h"
#include "listing/record_file.h"
#include "machine/net/remote_address.h"
#include "machine/net/resolver.h"
#include "machine/net/telnet_client.h"

namespace indexer {

namespace {

// After a board's first byte, this much quiet ends its first screen.
constexpr std::int64_t kQuietMs = 1000;
// Descriptors kept beside the connections: the standard three, the results,
// the lock, the resolver's pipe, and room to spare.
constexpr int kOtherDescriptors = 16;
// What the board is owed that it has not read: answers are a few bytes; a
// board that never reads gets no more.
constexpr std::size_t kMostOwed = 4096;
constexpr std::int64_t kProgressMs = 200;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

using Failure = listing::CheckFailure;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One host and the ports listed for it: one connection at a time to it.
struct Host {
  std::string name;
  std::vector<int> ports;
  std::size_t next = 0;  // the next port to try
  enum class Look : std::uint8_t { waiting, looking, ready, failed } look = Look::waiting;
  std::vector<machine::RemoteAddress> addresses;
  Failure failure = Failure::none;  // why none can be tried, when failed
};

// One connection in flight.
struct Probe {
  int fd = -1;
  std::size_t host = 0;
  int port = 0;
  std::size_t next_address = 0;
  bool connected = false;
  bool refused = false;  // an address refused: the reason if none answers
  std::int64_t deadline = 0;
  std::int64_t attempt_deadline = 0;
  std::int64_t quiet_deadline = 0;  // 0 until the first byte
  machine::TelnetClientState telnet;
  CheckTerminal terminal;
  std::string preview;
  std::string owed;
};

struct Check {
  CheckOptions options;
  std::string results_path;
  std::string temporary_path;
  std::FILE* out = nullptr;
  bool write_failed = false;
  listing::CheckResults last;
  std::unordered_set<std::string> written;
  std::vector<Host> hosts;
  std::deque<std::size_t> ready;    // hosts with a port to try and none in flight
  std::deque<std::size_t> to_look;  // names waiting for the resolver
  std::int64_t look_deadline = 0;
  std::size_t looking = 0;  // the host whose name is looked up
  bool resolver_busy = false;
  std::vector<Probe> probes;  // in flight
  std::int64_t boards = 0;
  CheckTotals totals;
  std::int64_t started = 0;
  std::int64_t last_progress = 0;
  std::string shown_progress;
  struct sigaction signals_before[std::size(kStopSignals)]{};
  bool signals_taken[std::size(kStopSignals)] = {};
};

volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal) { stop_signal = signal; }

void say(const std::string& line) {
  std::string text = "ringindex: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// --- the results ------------------------------------------------------

void write_line(Check& c, const std::string& line) {
  if (std::fwrite(line.data(), 1, line.size(), c.out) != line.size()) c.write_failed = true;
}

// What the last results said of `key`, preview and all; false for none.
bool last_result(const Check& c, const std::string& key, listing::CheckResult& result) {
  auto it = c.last.entries.find(key);
  if (it == c.last.entries.end()) return false;
  if (it->second.has_preview) return listing::read_check_result_at(c.results_path, it->second, result);
  result = it->second.result;
  return true;
}

void record(Check& c, const std::string& host, int port, Failure failure, std::string preview) {
  const std::string key = listing::check_key(host, port);
  if (!c.written.insert(key).second) return;
  listing::CheckResult before;
  const bool known = last_result(c, key, before);
  listing::CheckResult r;
  r.host = host;
  r.port = port;
  r.tried = static_cast<std::int64_t>(std::time(nullptr));
  r.answered = failure == Failure::none;
  r.failure = failure;
  r.attempts = (known ? before.attempts : 0) + 1;
  r.successes = (known ? before.successes : 0) + (r.answered ? 1 : 0);
  r.last_answered = r.answered ? r.tried : (known ? before.last_answered : 0);
  if (!r.answered) r.down_since = known && !before.answered && before.down_since > 0 ? before.down_since : r.tried;
  // A failure keeps the last success's screen.
  r.preview = r.answered ? std::move(preview) : (known ? std::move(before.preview) : std::string());
  write_line(c, listing::check_result_line(r));
  ++c.totals.checked;
  if (r.answered)
    ++c.totals.answered;
  else
    ++c.totals.failed;
}

// The last results of addresses this listing no longer has stay for the
// edition that may list them again.
void keep_the_rest(Check& c) {
  for (const auto& [key, entry] : c.last.entries) {
    if (c.written.contains(key)) continue;
    listing::CheckResult r;
    if (!entry.has_preview)
      r = entry.result;
    else if (!listing::read_check_result_at(c.results_path, entry, r))
      continue;
    write_line(c, listing::check_result_line(r));
  }
}

// --- the boards -------------------------------------------------------

void judge(Check& c, std::size_t h);

bool gather(Check& c) {
  listing::RecordFile file;
  if (int error = listing::open_listing_file(file, c.options.listing); error != 0) {
    say("cannot read the listing " + c.options.listing + " (" + std::strerror(error) + ")");
    return false;
  }
  listing::AddressFile addresses;
  const bool has_addresses = listing::own_address_file(c.options.listing, addresses);
  std::unordered_map<std::string, std::size_t> host_of;
  std::unordered_set<std::string> seen;
  listing::ListingRecord record;
  for (std::int64_t position = 0; listing::read_listing_record(file, record); ++position) {
    listing::TelnetAddress address;
    if (!listing::record_address(record, position, has_addresses ? &addresses : nullptr, address)) continue;
    if (!seen.insert(listing::check_key(address.host, address.port)).second) continue;
    auto [it, added] = host_of.try_emplace(address.host, c.hosts.size());
    if (added) {
      Host host;
      host.name = address.host;
      c.hosts.push_back(std::move(host));
    }
    c.hosts[it->second].ports.push_back(address.port);
    ++c.boards;
  }
  const int error = file.error;
  listing::close_record_file(file);
  if (error != 0) {
    say("cannot read the listing " + c.options.listing + " (" + std::strerror(error) + ")");
    return false;
  }
  for (std::size_t h = 0; h < c.hosts.size(); ++h) {
    Host& host = c.hosts[h];
    if (machine::remote_numeric(host.name, 23, host.addresses)) {
      host.look = Host::Look::ready;
      judge(c, h);
    } else {
      c.to_look.push_back(h);
    }
  }
  return true;
}

// A host's addresses judged; every port of a host that cannot be tried
// fails at once.
void judge(Check& c, std::size_t h) {
  Host& host = c.hosts[h];
  if (host.look == Host::Look::ready) {
    const bool any = !host.addresses.empty();
    if (machine::remote_check(host.name, c.options.allow_local, host.addresses).empty()) {
      c.ready.push_back(h);
      return;
    }
    host.look = Host::Look::failed;
    host.failure = any ? Failure::barred : Failure::not_found;
  }
  for (; host.next < host.ports.size(); ++host.next) record(c, host.name, host.ports[host.next], host.failure, {});
}

void start_looking(Check& c) {
  while (!c.resolver_busy && !c.to_look.empty()) {
    const std::size_t h = c.to_look.front();
    c.to_look.pop_front();
    Host& host = c.hosts[h];
    if (machine::resolver_start(host.name, 23) != machine::ResolverState::looking) {
      host.look = Host::Look::failed;
      host.failure = Failure::not_found;
      judge(c, h);
      continue;
    }
    host.look = Host::Look::looking;
    c.looking = h;
    c.resolver_busy = true;
    c.look_deadline = now_ms() + c.options.timeout_ms;
  }
}

void looked(Check& c, bool timed_out) {
  Host& host = c.hosts[c.looking];
  const machine::ResolverState state = timed_out ? machine::ResolverState::failed : machine::resolver_state();
  if (state == machine::ResolverState::found && !machine::resolver_addresses().empty()) {
    host.addresses = machine::resolver_addresses();
    host.look = Host::Look::ready;
  } else {
    host.look = Host::Look::failed;
    host.failure = Failure::not_found;
  }
  machine::resolver_stop();
  c.resolver_busy = false;
  judge(c, c.looking);
}

void close_probe(Probe& p) {
  if (p.fd >= 0) ::close(p.fd);
  p.fd = -1;
}

void send_owed(Probe& p) {
  while (!p.owed.empty()) {
    const ssize_t n = ::send(p.fd, p.owed.data(), p.owed.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p.owed.erase(0, static_cast<std::size_t>(n));
  }
}

// The next address of the probe's host, with its share of the time left;
// false when none is left.
bool next_attempt(Check& c, Probe& p, std::int64_t now) {
  close_probe(p);
  const Host& host = c.hosts[p.host];
  while (p.next_address < host.addresses.size() && now < p.deadline) {
    machine::RemoteAddress a = host.addresses[p.next_address];
    const std::size_t left = host.addresses.size() - p.next_address;
    ++p.next_address;
    auto* sa = reinterpret_cast<sockaddr*>(&a.address);
    const auto port = htons(static_cast<std::uint16_t>(p.port));
    if (sa->sa_family == AF_INET)
      reinterpret_cast<sockaddr_in*>(sa)->sin_port = port;
    else if (sa->sa_family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(sa)->sin6_port = port;
    p.fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (p.fd < 0) continue;
    p.attempt_deadline = now + (p.deadline - now) / static_cast<std::int64_t>(left);
    if (::connect(p.fd, sa, a.length) == 0 || errno == EINPROGRESS) return true;
    if (errno == ECONNREFUSED) p.refused = true;
    close_probe(p);
  }
  return false;
}

void finish(Check& c, Probe& p, Failure failure) {
  if (p.connected && failure == Failure::none) {
    // The one line end, then goodbye.
    p.owed += "\r\n";
    send_owed(p);
  }
  close_probe(p);
  record(c, c.hosts[p.host].name, p.port, failure, failure == Failure::none ? std::move(p.preview) : std::string());
  Host& host = c.hosts[p.host];
  if (host.next < host.ports.size()) c.ready.push_back(p.host);
}

void start_probes(Check& c, std::int64_t now) {
  while (static_cast<int>(c.probes.size()) < c.options.parallel && !c.ready.empty()) {
    const std::size_t h = c.ready.front();
    c.ready.pop_front();
    Host& host = c.hosts[h];
    if (host.next >= host.ports.size()) continue;
    Probe p;
    p.host = h;
    p.port = host.ports[host.next++];
    p.deadline = now + c.options.timeout_ms;
    p.telnet.terminal_type = "ANSI";
    p.telnet.columns = kCheckColumns;
    p.telnet.rows = kCheckRows;
    if (!next_attempt(c, p, now)) {
      finish(c, p, p.refused ? Failure::refused : Failure::no_answer);
      continue;
    }
    c.probes.push_back(std::move(p));
  }
}

// The board's bytes: telnet answered, the data kept for the preview and
// shown to the terminal, whose answers go back. True when the first screen
// is whole (the preview full).
bool take_input(Probe& p, std::uint8_t* bytes, int count, std::int64_t now) {
  std::string replies;
  const int data = machine::telnet_client_input(p.telnet, bytes, count, bytes);
  machine::telnet_client_answers(p.telnet, replies);
  if (data > 0) {
    const std::size_t room = listing::preview_limit - p.preview.size();
    const std::string_view taken(reinterpret_cast<const char*>(bytes), std::min<std::size_t>(data, room));
    p.preview.append(taken);
    check_terminal_input(p.terminal, taken, replies);
    p.quiet_deadline = now + kQuietMs;
  }
  if (p.owed.size() + replies.size() <= kMostOwed) p.owed += replies;
  send_owed(p);
  return p.preview.size() >= listing::preview_limit;
}

// What came back for a probe: connected, refused, bytes, the end.
void serve(Check& c, Probe& p, short events, std::int64_t now) {
  if (!p.connected) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error == 0 && (events & POLLOUT) != 0) {
      p.connected = true;
      return;
    }
    if (error == 0) return;
    if (error == ECONNREFUSED) p.refused = true;
    if (!next_attempt(c, p, now)) finish(c, p, p.refused ? Failure::refused : Failure::no_answer);
    return;
  }
  if ((events & POLLOUT) != 0) send_owed(p);
  if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  std::uint8_t buffer[16 * 1024];
  for (int reads = 0; reads < 4; ++reads) {
    const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // A board that hangs up before a byte of its own closed at once.
      finish(c, p, p.quiet_deadline == 0 ? Failure::closed : Failure::none);
      return;
    }
    if (take_input(p, buffer, static_cast<int>(n), now)) {
      finish(c, p, Failure::none);
      return;
    }
  }
}

// The deadlines of a probe that have passed.
void expire(Check& c, Probe& p, std::int64_t now) {
  if (p.connected) {
    if (now >= p.deadline || (p.quiet_deadline != 0 && now >= p.quiet_deadline)) finish(c, p, Failure::none);
    return;
  }
  if (now >= p.attempt_deadline || now >= p.deadline)
    if (!next_attempt(c, p, now)) finish(c, p, p.refused ? Failure::refused : Failure::no_answer);
}

std::int64_t wake_at(const Check& c) {
  std::int64_t at = INT64_MAX;
  for (const Probe& p : c.probes) {
    at = std::min(at, p.connected ? p.deadline : std::min(p.attempt_deadline, p.deadline));
    if (p.quiet_deadline != 0) at = std::min(at, p.quiet_deadline);
  }
  if (c.resolver_busy) at = std::min(at, c.look_deadline);
  if (c.options.progress) at = std::min(at, c.last_progress + kProgressMs);
  return at;
}

void show_progress(Check& c, std::int64_t now, bool last) {
  if (!c.options.progress) return;
  if (!last && now - c.last_progress < kProgressMs) return;
  c.last_progress = now;
  char line[160];
  if (last)
    std::snprintf(line, sizeof line, "\r\x1b[K");
  else
    std::snprintf(line, sizeof line, "\rdone %lld of %lld, answered %lld, failed %lld, in flight %zu\x1b[K",
                  static_cast<long long>(c.totals.checked), static_cast<long long>(c.boards),
                  static_cast<long long>(c.totals.answered), static_cast<long long>(c.totals.failed),
                  c.probes.size());
  // Written again only when it says something new.
  if (c.shown_progress == line) return;
  c.shown_progress = line;
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// The loop: until every board has its result, or a signal stops it.
bool run_loop(Check& c) {
  std::vector<pollfd> fds;
  for (;;) {
    if (stop_signal != 0) return false;
    std::int64_t now = now_ms();
    start_looking(c);
    start_probes(c, now);
    show_progress(c, now, false);
    if (c.probes.empty() && !c.resolver_busy && c.ready.empty() && c.to_look.empty()) return true;
    fds.clear();
    for (const Probe& p : c.probes) {
      short events = POLLIN;
      if (!p.connected || !p.owed.empty()) events |= POLLOUT;
      fds.push_back({p.fd, events, 0});
    }
    if (c.resolver_busy) fds.push_back({machine::resolver_fd(), POLLIN, 0});
    const std::int64_t at = wake_at(c);
    const int timeout = at == INT64_MAX ? -1 : static_cast<int>(std::clamp<std::int64_t>(at - now + 1, 0, 60000));
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      say(std::string("the wait failed (") + std::strerror(errno) + ")");
      return false;
    }
    now = now_ms();
    // The probes first, by their places before any of them ends.
    std::vector<Probe> going;
    going.swap(c.probes);
    for (std::size_t i = 0; i < going.size(); ++i) {
      Probe& p = going[i];
      if (ready > 0 && fds[i].revents != 0) serve(c, p, fds[i].revents, now);
      if (p.fd >= 0) expire(c, p, now);
      if (p.fd >= 0) c.probes.push_back(std::move(p));
    }
    if (c.resolver_busy) {
      const bool answered = ready > 0 && fds.back().revents != 0;
      if (answered && machine::resolver_step() != machine::ResolverState::looking)
        looked(c, false);
      else if (now >= c.look_deadline)
        looked(c, true);
    }
  }
}

// At most `parallel` connections, each a descriptor: the open-file limit
// raised to hold them, or the connections cut to what it holds.
int parallel_within_limit(int parallel) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return parallel;
  const auto wanted = static_cast<rlim_t>(parallel + kOtherDescriptors);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur >= wanted) return parallel;
  const int most = std::max(1, static_cast<int>(limit.rlim_cur) - kOtherDescriptors);
  say("at most " + std::to_string(most) + " connections at once, as the open-file limit allows");
  return most;
}

// While the check runs, a stop signal ends the loop, which removes the
// temporary; a signal the program was started to ignore stays ignored.
void stop_on_signals(Check& c) {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    c.signals_taken[i] = ::sigaction(kStopSignals[i], nullptr, &c.signals_before[i]) == 0 &&
                         c.signals_before[i].sa_handler != SIG_IGN;
    if (c.signals_taken[i]) ::sigaction(kStopSignals[i], &action, nullptr);
  }
}

// What the program had before, put back after the check.
void restore_signals(const Check& c) {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    if (c.signals_taken[i]) ::sigaction(kStopSignals[i], &c.signals_before[i], nullptr);
}

bool read_count(std::string_view text, int most, int& out) {
  if (text.empty() || text.size() > 9) return false;
  out = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    out = out * 10 + (ch - '0');
  }
  return out >= 1 && out <= most;
}

int refuse(const std::string& why) {
  std::fprintf(stderr, "ringindex: %s\nTry 'ringindex --help'.\n", why.c_str());
  return 64;
}

}  // namespace

bool check_asked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") return false;
    if (std::string_view(argv[i]) == "--check") return true;
  }
  return false;
}

int check_run(const CheckOptions& options, CheckTotals& totals) {
  stop_signal = 0;
  Check c;
  c.options = options;
  c.started = now_ms();
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(options.listing, error);
  if (error) {
    say("cannot read the listing " + options.listing + " (" + error.message() + ")");
    return error_check;
  }
  c.results_path = real.string() + std::string(listing::check_results_suffix);
  c.temporary_path = c.results_path + ".new";
  // One check at a time: the lock is held while the process lives.
  const std::string lock_path = c.results_path + ".lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) {
    say("cannot write beside the listing: " + lock_path + " (" + std::strerror(errno) +
        "); the last results are kept");
    return error_check;
  }
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    say("a check of " + options.listing + " is already running; the last results are kept");
    ::close(lock);
    return error_check_busy;
  }
  auto give_up = [&](const std::string& why) {
    if (c.out != nullptr) std::fclose(c.out);
    c.out = nullptr;
    ::unlink(c.temporary_path.c_str());
    machine::resolver_stop();
    for (Probe& p : c.probes) close_probe(p);
    restore_signals(c);
    say(why + "; the last results are kept");
    ::close(lock);
    totals = c.totals;
    return error_check;
  };
  c.options.parallel = parallel_within_limit(options.parallel);
  // A results file that is not one is written over whole.
  listing::read_check_results(c.results_path, c.last);
  stop_on_signals(c);
  c.out = std::fopen(c.temporary_path.c_str(), "we");
  if (c.out == nullptr) return give_up("cannot write " + c.temporary_path + " (" + std::strerror(errno) + ")");
  write_line(c, std::string(listing::check_results_heading) + "\n");
  if (!gather(c)) return give_up("the check did not run");
  if (!run_loop(c)) return give_up(stop_signal != 0 ? "the check was stopped" : "the check failed");
  show_progress(c, now_ms(), true);
  keep_the_rest(c);
  if (std::fflush(c.out) != 0 || ::fsync(::fileno(c.out)) != 0) c.write_failed = true;
  const int close_rc = std::fclose(c.out);
  c.out = nullptr;
  if (c.write_failed || close_rc != 0) return give_up("cannot write " + c.temporary_path);
  if (::rename(c.temporary_path.c_str(), c.results_path.c_str()) != 0)
    return give_up("cannot put " + c.results_path + " in place (" + std::strerror(errno) + ")");
  restore_signals(c);
  ::close(lock);
  totals = c.totals;
  return 0;
}

int check_command(int argc, char** argv) {
  CheckOptions options;
  options.progress = ::isatty(STDOUT_FILENO) == 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--check" && has_value) {
      options.listing = argv[++i];
    } else if (a == "--parallel" && has_value) {
      if (!read_count(argv[++i], 100000, options.parallel)) return refuse("--parallel takes a count from 1");
    } else if (a == "--timeout" && has_value) {
      int seconds = 0;
      if (!read_count(argv[++i], 3600, seconds)) return refuse("--timeout takes seconds, from 1 to 3600");
      options.timeout_ms = seconds * 1000;
    } else if (a == "--allow-local") {
      options.allow_local = true;
    } else {
      return refuse(a == "--check" || a == "--parallel" || a == "--timeout"
                        ? std::string(a) + " needs a value"
                        : "unknown argument to --check: " + std::string(a));
    }
  }
  if (options.listing.empty()) return refuse("--check needs a listing");
  // A closed pipe on standard output must not end the check before its results.
  std::signal(SIGPIPE, SIG_IGN);
  const std::int64_t started = now_ms();
  CheckTotals totals;
  const int code = check_run(options, totals);
  if (code != 0) return code;
  char line[160];
  std::snprintf(line, sizeof line, "checked %lld, answered %lld, failed %lld in %.1f s\n",
                static_cast<long long>(totals.checked), static_cast<long long>(totals.answered),
                static_cast<long long>(totals.failed), static_cast<double>(now_ms() - started) / 1000.0);
  std::fputs(line, stdout);
  return 0;
}

}  // namespace indexer
