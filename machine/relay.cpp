// The relay's pump.
#include "machine/relay.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "machine/clock.h"
#include "machine/line_remote.h"
#include "machine/serial.h"
#include "machine/wait.h"

namespace machine {

namespace {

// Neither side is read while this much waits for the other.
constexpr std::size_t kBacklogLimit = 16384;
constexpr int kChunk = 4096;

std::unique_ptr<RemoteLine> remote;
int caller_port = -1;
RelayState state = RelayState::idle;
RelayEnd end_reason = RelayEnd::none;
std::string end_why;
std::int64_t deadline_ms = 0;
bool paused = false;
bool escape_held = false;
std::int64_t caller_bytes = 0;
std::string to_caller;
std::string to_remote;
std::string mirror;
// The descriptors watched in the wait for the relay.
std::vector<int> watched;

Line* caller_line() { return caller_port >= 0 ? com_line(caller_port) : nullptr; }

void pump_ready(void*) { relay_pump(); }

// Watches what the relay now needs: the board's socket, and the caller's
// descriptors unless paused.
void update_watches() {
  std::vector<int> wanted;
  std::vector<int> want_out;
  if (state == RelayState::connecting || state == RelayState::open) {
    // A side is watched for input only while the other can take more, or
    // its readiness would wake every wait at once; during a pause the
    // board's bytes wait in its socket.
    const bool board_read = !paused && to_caller.size() < kBacklogLimit;
    if (remote && remote->poll_fd() >= 0 && (board_read || remote->wants_output())) {
      wanted.push_back(remote->poll_fd());
      if (remote->wants_output()) want_out.push_back(remote->poll_fd());
    }
    Line* caller = caller_line();
    if (caller != nullptr && state == RelayState::open && !paused) {
      if (caller->poll_fd() >= 0 && to_remote.size() < kBacklogLimit) wanted.push_back(caller->poll_fd());
      if (!to_caller.empty() && caller->write_fd() >= 0) {
        if (std::find(wanted.begin(), wanted.end(), caller->write_fd()) == wanted.end())
          wanted.push_back(caller->write_fd());
        want_out.push_back(caller->write_fd());
      }
    }
  }
  for (int fd : watched)
    if (std::find(wanted.begin(), wanted.end(), fd) == wanted.end()) wait_unwatch_fd(fd);
  for (int fd : wanted) {
    wait_watch_fd(fd, pump_ready, nullptr);
    wait_want_output(fd, std::find(want_out.begin(), want_out.end(), fd) != want_out.end());
  }
  watched = wanted;
}

void end_with(RelayEnd reason, std::string why) {
  if (state == RelayState::ended || state == RelayState::idle) return;
  state = RelayState::ended;
  end_reason = reason;
  end_why = std::move(why);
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
    ++caller_bytes;
    const std::uint8_t b = bytes[i];
    if (escape_held) {
      escape_held = false;
      if (b == kRelayEscapeByte) {
        end_with(RelayEnd::escape, "");
        return;
      }
      to_remote += static_cast<char>(kRelayEscapeByte);
    } else if (b == kRelayEscapeByte) {
      escape_held = true;
      continue;
    }
    to_remote += static_cast<char>(b);
  }
}

void pump_open() {
  Line* caller = caller_line();
  std::uint8_t buffer[kChunk];
  for (int round = 0; round < 8 && state == RelayState::open; ++round) {
    bool moved = false;
    if (!paused && to_caller.size() < kBacklogLimit) {
      int n = remote->read(buffer, kChunk);
      if (n > 0) {
        moved = true;
        const std::string_view got(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        if (caller != nullptr) to_caller.append(got);
        if (mirror.size() < kBacklogLimit * 4) mirror.append(got);
      }
    }
    if (caller != nullptr && !paused && to_remote.size() < kBacklogLimit) {
      int n = caller->read(buffer, kChunk);
      if (n > 0) {
        moved = true;
        take_from_caller(buffer, n);
      }
    }
    if (caller != nullptr && !paused) flush_to(*caller, to_caller);
    flush_to(*remote, to_remote);
    remote->step();
    if (!moved) break;
  }
  if (state == RelayState::open && remote->state() == RemoteLine::State::closed) {
    end_with(remote->why().empty() ? RelayEnd::board_closed : RelayEnd::failed, remote->why());
  }
}

}  // namespace

void relay_start(std::vector<RemoteAddress> addresses, int port, int timeout_ms, TelnetClientState telnet) {
  relay_stop();
  caller_port = port;
  end_reason = RelayEnd::none;
  end_why.clear();
  escape_held = false;
  paused = false;
  caller_bytes = 0;
  to_caller.clear();
  to_remote.clear();
  mirror.clear();
  deadline_ms = monotonic_ms() + timeout_ms;
  state = RelayState::connecting;
  remote = std::make_unique<RemoteLine>(std::move(addresses), std::move(telnet));
  if (caller_port >= 0) serial_lend_input(caller_port, true);
  relay_pump();
}

RelayState relay_pump() {
  if (state == RelayState::connecting) {
    remote->step();
    if (remote->state() == RemoteLine::State::open) {
      state = RelayState::open;
    } else if (remote->state() == RemoteLine::State::closed) {
      end_with(RelayEnd::failed, remote->why());
    } else if (monotonic_ms() >= deadline_ms) {
      end_with(RelayEnd::timed_out, "no answer");
    }
  }
  if (state == RelayState::open) pump_open();
  update_watches();
  return state;
}

RelayState relay_state() { return state; }

void relay_send(std::uint8_t byte) {
  if (state == RelayState::open) take_from_caller(&byte, 1);
}

std::string relay_take_mirror() {
  std::string out;
  out.swap(mirror);
  return out;
}

std::int64_t relay_caller_bytes() { return caller_bytes; }

void relay_pause(bool on) {
  paused = on;
  if (caller_port >= 0 && state != RelayState::idle) serial_lend_input(caller_port, !on);
  update_watches();
}

void relay_stop() {
  if (remote) {
    remote->set_dtr(false);
    remote.reset();
  }
  if (caller_port >= 0) serial_lend_input(caller_port, false);
  for (int fd : watched) wait_unwatch_fd(fd);
  watched.clear();
  if (state != RelayState::ended) end_with(RelayEnd::none, "");
  state = RelayState::idle;
  caller_port = -1;
  paused = false;
}

RelayEnd relay_end_reason() { return end_reason; }
const std::string& relay_end_why() { return end_why; }

void relay_reset() {
  relay_stop();
  end_reason = RelayEnd::none;
  end_why.clear();
  to_caller.clear();
  to_remote.clear();
  mirror.clear();
  caller_bytes = 0;
  escape_held = false;
  deadline_ms = 0;
}

}  // namespace machine
