// The relay's pump.
#include "machine/relay.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "machine/core/clock.h"
#include "machine/core/wait.h"
#include "machine/line/serial.h"
#include "machine/line_remote.h"
#include "machine/net/resolver.h"

namespace machine {

namespace {

// Neither side is read while this much waits for the other.
constexpr std::size_t kBacklogLimit = 16384;
constexpr int kChunk = 4096;

// The relay's state, its start values written once.
struct Relay {
  std::unique_ptr<RemoteLine> remote;
  int caller_port = -1;
  RelayState state = RelayState::idle;
  RelayEnd end_reason = RelayEnd::none;
  std::string end_why;
  std::int64_t deadline_ms = 0;
  // Until the connection is under way: where it goes, and what to tell the
  // board.
  std::string host;
  int port = 23;
  bool allow_local = false;
  TelnetClientState telnet;
  bool paused = false;
  bool escape_held = false;
  std::int64_t caller_bytes = 0;
  std::string to_caller;
  std::string to_remote;
  std::string mirror;
  // The descriptors watched in the wait for the relay.
  std::vector<int> watched;
};
Relay relay;

Line* caller_line() { return relay.caller_port >= 0 ? com_line(relay.caller_port) : nullptr; }

void pump_ready(void*) { relay_pump(); }

// Watches what the relay now needs: the board's socket, and the caller's
// descriptors unless relay.paused.
void update_watches() {
  std::vector<int> wanted;
  std::vector<int> want_out;
  if (relay.state == RelayState::connecting || relay.state == RelayState::open) {
    // A side is relay.watched for input only while the other can take more, or
    // its readiness would wake every wait at once; during a pause the
    // board's bytes wait in its socket.
    const bool board_read = !relay.paused && relay.to_caller.size() < kBacklogLimit;
    if (relay.state == RelayState::connecting) {
      if (resolver_fd() >= 0) wanted.push_back(resolver_fd());
      if (relay.remote) {
        for (int fd : relay.remote->connecting_fds()) {
          wanted.push_back(fd);
          want_out.push_back(fd);
        }
      }
    }
    if (relay.remote && relay.remote->poll_fd() >= 0 && (board_read || relay.remote->wants_output())) {
      wanted.push_back(relay.remote->poll_fd());
      if (relay.remote->wants_output()) want_out.push_back(relay.remote->poll_fd());
    }
    Line* caller = caller_line();
    if (caller != nullptr && !relay.paused) {
      // While connecting the caller is read for the escape alone.
      if (caller->poll_fd() >= 0 &&
          (relay.state == RelayState::connecting || relay.to_remote.size() < kBacklogLimit))
        wanted.push_back(caller->poll_fd());
      if (!relay.to_caller.empty() && caller->write_fd() >= 0) {
        if (std::find(wanted.begin(), wanted.end(), caller->write_fd()) == wanted.end())
          wanted.push_back(caller->write_fd());
        want_out.push_back(caller->write_fd());
      }
    }
  }
  for (int fd : relay.watched)
    if (std::find(wanted.begin(), wanted.end(), fd) == wanted.end()) wait_unwatch_fd(fd);
  for (int fd : wanted) {
    wait_watch_fd(fd, pump_ready, nullptr);
    wait_want_output(fd, std::find(want_out.begin(), want_out.end(), fd) != want_out.end());
  }
  relay.watched = wanted;
}

void end_with(RelayEnd reason, std::string why) {
  if (relay.state == RelayState::ended || relay.state == RelayState::idle) return;
  relay.state = RelayState::ended;
  relay.end_reason = reason;
  relay.end_why = std::move(why);
}

// Sends what is waiting for `line`; false when the line is gone.
void flush_to(Line& line, std::string& pending) {
  if (pending.empty()) return;
  int n = line.write(reinterpret_cast<const std::uint8_t*>(pending.data()), static_cast<int>(pending.size()));
  if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
}

// The caller's bytes for the board, the escape taken out.
void take_from_caller(const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    ++relay.caller_bytes;
    const std::uint8_t b = bytes[i];
    if (relay.escape_held) {
      relay.escape_held = false;
      if (b == kRelayEscapeByte) {
        end_with(RelayEnd::escape, "");
        return;
      }
      relay.to_remote += static_cast<char>(kRelayEscapeByte);
    } else if (b == kRelayEscapeByte) {
      relay.escape_held = true;
      continue;
    }
    relay.to_remote += static_cast<char>(b);
  }
}

void pump_open() {
  Line* caller = caller_line();
  std::uint8_t buffer[kChunk];
  for (int round = 0; round < 8 && relay.state == RelayState::open; ++round) {
    bool moved = false;
    if (!relay.paused && relay.to_caller.size() < kBacklogLimit) {
      int n = relay.remote->read(buffer, kChunk);
      if (n > 0) {
        moved = true;
        const std::string_view got(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        if (caller != nullptr) relay.to_caller.append(got);
        if (relay.mirror.size() < kBacklogLimit * 4) relay.mirror.append(got);
      }
    }
    if (caller != nullptr && !relay.paused && relay.to_remote.size() < kBacklogLimit) {
      int n = caller->read(buffer, kChunk);
      if (n > 0) {
        moved = true;
        take_from_caller(buffer, n);
      }
    }
    if (caller != nullptr && !relay.paused) flush_to(*caller, relay.to_caller);
    flush_to(*relay.remote, relay.to_remote);
    relay.remote->step();
    if (!moved) break;
  }
  if (relay.state == RelayState::open && relay.remote->state() == RemoteLine::State::closed) {
    end_with(relay.remote->why().empty() ? RelayEnd::board_closed : RelayEnd::failed, relay.remote->why());
  }
}

// What the caller types before the board answers waits for it, up to the
// backlog; the escape is taken out of every byte.
void read_caller_while_connecting() {
  Line* caller = caller_line();
  if (caller == nullptr || relay.paused) return;
  std::uint8_t buffer[kChunk];
  for (int round = 0; round < 8 && relay.state == RelayState::connecting; ++round) {
    int n = caller->read(buffer, kChunk);
    if (n <= 0) break;
    take_from_caller(buffer, n);
    if (relay.to_remote.size() > kBacklogLimit) relay.to_remote.resize(kBacklogLimit);
  }
}

// Looks up, checks, then connects: each part as far as what has arrived
// allows, none of them waiting.
void pump_connecting() {
  read_caller_while_connecting();
  if (relay.state != RelayState::connecting) return;
  if (!relay.remote) {
    const ResolverState looked = resolver_step();
    if (looked == ResolverState::looking) {
      if (monotonic_ms() >= relay.deadline_ms) {
        resolver_stop();
        end_with(RelayEnd::timed_out, "no answer");
      }
      return;
    }
    if (looked != ResolverState::found) {
      end_with(RelayEnd::refused, resolver_why());
      return;
    }
    std::vector<RemoteAddress> found = resolver_addresses();
    resolver_stop();
    if (std::string why = remote_check(relay.host, relay.allow_local, found); !why.empty()) {
      end_with(RelayEnd::refused, why);
      return;
    }
    relay.remote = std::make_unique<RemoteLine>(std::move(found), std::move(relay.telnet));
  }
  relay.remote->step();
  if (relay.remote->state() == RemoteLine::State::open) {
    relay.state = RelayState::open;
  } else if (relay.remote->state() == RemoteLine::State::closed) {
    end_with(RelayEnd::failed, relay.remote->why());
  } else if (monotonic_ms() >= relay.deadline_ms) {
    end_with(RelayEnd::timed_out, "no answer");
  }
}

}  // namespace

void relay_start(const std::string& host, int port, bool allow_local, int caller_port, int timeout_ms,
                 TelnetClientState telnet) {
  relay_stop();
  relay.caller_port = caller_port;
  relay.end_reason = RelayEnd::none;
  relay.end_why.clear();
  relay.escape_held = false;
  relay.paused = false;
  relay.caller_bytes = 0;
  relay.to_caller.clear();
  relay.to_remote.clear();
  relay.mirror.clear();
  relay.deadline_ms = monotonic_ms() + timeout_ms;
  relay.host = host;
  relay.port = port;
  relay.allow_local = allow_local;
  relay.telnet = std::move(telnet);
  relay.state = RelayState::connecting;
  std::vector<RemoteAddress> numeric;
  if (remote_numeric(host, port, numeric)) {
    if (std::string why = remote_check(host, allow_local, numeric); !why.empty()) {
      end_with(RelayEnd::refused, why);
      return;
    }
    relay.remote = std::make_unique<RemoteLine>(std::move(numeric), std::move(relay.telnet));
  } else {
    resolver_start(host, port);
  }
  if (relay.caller_port >= 0) serial_lend_input(relay.caller_port, true);
  relay_pump();
}

RelayState relay_pump() {
  if (relay.state == RelayState::connecting) pump_connecting();
  if (relay.state == RelayState::open) pump_open();
  update_watches();
  return relay.state;
}

RelayState relay_state() { return relay.state; }

int relay_wait_ms() {
  if (relay.state != RelayState::connecting) return -1;
  std::int64_t at = relay.deadline_ms;
  if (relay.remote && relay.remote->next_attempt_ms() >= 0) at = std::min(at, relay.remote->next_attempt_ms());
  return static_cast<int>(std::max<std::int64_t>(0, at - monotonic_ms()));
}

void relay_send(std::uint8_t byte) {
  if (relay.state == RelayState::open || relay.state == RelayState::connecting) take_from_caller(&byte, 1);
}

std::string relay_take_mirror() {
  std::string out;
  out.swap(relay.mirror);
  return out;
}

std::int64_t relay_caller_bytes() { return relay.caller_bytes; }

void relay_pause(bool on) {
  relay.paused = on;
  if (relay.caller_port >= 0 && relay.state != RelayState::idle) serial_lend_input(relay.caller_port, !on);
  update_watches();
}

void relay_stop() {
  resolver_stop();
  if (relay.remote) {
    relay.remote->set_dtr(false);
    relay.remote.reset();
  }
  if (relay.caller_port >= 0) serial_lend_input(relay.caller_port, false);
  for (int fd : relay.watched) wait_unwatch_fd(fd);
  relay.watched.clear();
  if (relay.state != RelayState::ended) end_with(RelayEnd::none, "");
  relay.state = RelayState::idle;
  relay.caller_port = -1;
  relay.paused = false;
}

RelayEnd relay_end_reason() { return relay.end_reason; }
const std::string& relay_end_why() { return relay.end_why; }

void relay_reset() {
  relay_stop();
  relay = {};
}

}  // namespace machine
