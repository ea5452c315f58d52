// The relay's pump.
#include "doorkit/comm/relay.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "codepage/cp437.h"
#include "machine/core/clock.h"
#include "machine/core/wait.h"
#include "machine/line/caller_terminal.h"
#include "machine/line/serial.h"
#include "machine/net/line_remote.h"
#include "machine/net/resolver.h"

namespace kit {

namespace {

// The board is not read while this much waits for the caller; what the
// caller sends past this much waiting for the board is dropped (the caller
// is always read, for the escape).
constexpr std::size_t kBacklogLimit = 16384;
// What the sysop's screen has not taken yet holds the caller's output back.
constexpr std::size_t kMirrorLimit = 131072;
constexpr int kChunk = 65536;
// A terminal's report is short; a longer sequence is a key's.
constexpr std::size_t kReportLongest = 24;

// The relay's state, its start values written once.
struct Relay {
  std::unique_ptr<machine::RemoteLine> remote;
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
  machine::TelnetClientState telnet;
  bool paused = false;
  RelayOptions options;
  std::uint8_t escape_held = 0;  // the escape byte pressed once, or 0
  // What has come of a terminal's report since the escape's first press.
  std::string held_report;
  bool holding = false;  // the board's output waits for the notice
  std::uintptr_t hold_generation = 0;
  // The caller's terminal as the door found it; while the relay passes bytes
  // through, the caller's line is spoken to as a plain one (speak_plain).
  bool caller_utf8 = false;
  bool line_plain = false;
  codepage::Utf8Reader mirror_reader;
  std::int64_t dropped = 0;
  std::size_t most_held = 0;
  std::int64_t caller_bytes = 0;
  std::string to_caller;
  std::string to_remote;
  std::string mirror;
  // The descriptors watched in the wait for the relay.
  std::vector<int> watched;
};
Relay relay;

machine::Line* relayed_line() { return relay.caller_port >= 0 ? machine::com_line(relay.caller_port) : nullptr; }

void pump_ready(void*) { relay_pump(); }

// Watches what the relay now needs: the board's socket, and the caller's
// descriptors unless it is paused.
void update_watches() {
  std::vector<int> wanted;
  std::vector<int> want_out;
  if (relay.state == RelayState::connecting || relay.state == RelayState::open) {
    // A side is watched for input only while the other can take more, or
    // its readiness would wake every wait at once; during a pause the
    // board's bytes wait in its socket.
    const bool board_read = !relay.paused && relay.to_caller.size() < kBacklogLimit;
    const bool to_caller = !relay.to_caller.empty() && !relay.holding && relay.mirror.size() < kMirrorLimit;
    if (relay.state == RelayState::connecting) {
      if (machine::resolver_fd() >= 0) wanted.push_back(machine::resolver_fd());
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
    machine::Line* caller = relayed_line();
    if (caller != nullptr && !relay.paused) {
      // The caller is always read, for the escape; while connecting, for it
      // alone.
      if (caller->poll_fd() >= 0) wanted.push_back(caller->poll_fd());
      if (relay.state == RelayState::open && to_caller && caller->write_fd() >= 0) {
        if (std::find(wanted.begin(), wanted.end(), caller->write_fd()) == wanted.end())
          wanted.push_back(caller->write_fd());
        want_out.push_back(caller->write_fd());
      }
    }
  }
  for (int fd : relay.watched)
    if (std::find(wanted.begin(), wanted.end(), fd) == wanted.end()) machine::wait_unwatch_fd(fd);
  for (int fd : wanted) {
    machine::wait_watch_fd(fd, pump_ready, nullptr);
    machine::wait_want_output(fd, std::find(want_out.begin(), want_out.end(), fd) != want_out.end());
  }
  relay.watched = wanted;
}

void end_with(RelayEnd reason, std::string why) {
  if (relay.state == RelayState::ended || relay.state == RelayState::idle) return;
  relay.state = RelayState::ended;
  relay.end_reason = reason;
  relay.end_why = std::move(why);
}

// Sends what is waiting for `line`; returns how many bytes went.
std::size_t flush_to(machine::Line& line, std::string& pending, std::size_t most) {
  if (pending.empty() || most == 0) return 0;
  const std::size_t count = std::min(pending.size(), most);
  int n = line.write(reinterpret_cast<const std::uint8_t*>(pending.data()), static_cast<int>(count));
  if (n <= 0) return 0;
  return static_cast<std::size_t>(n);
}

// The board's bytes, as the caller's terminal reads them, for the sysop's
// screen: a UTF-8 terminal's characters become the CP437 byte that shows
// them, or the nearest one.
void mirror_add(std::string_view bytes) {
  if (!relay.caller_utf8 || relay.options.translate_cp437) {
    relay.mirror.append(bytes);
    return;
  }
  codepage::Utf8Reader& reader = relay.mirror_reader;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80 && reader.pending == 0) {
      // ASCII, the most of any text, a run at a time.
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<std::uint8_t>(bytes[end]) < 0x80) ++end;
      relay.mirror.append(bytes.substr(i, end - i));
      i = end - 1;
      continue;
    }
    for (bool again = true; again;) {
      again = false;
      switch (codepage::utf8_step(reader, b)) {
        case codepage::Utf8Step::more: break;
        case codepage::Utf8Step::invalid: relay.mirror += '?'; break;
        case codepage::Utf8Step::cut_short:
          relay.mirror += '?';
          again = true;
          break;
        case codepage::Utf8Step::character: {
          const char32_t cp = reader.code_point;
          int pc = cp < 0x80 ? static_cast<int>(cp) : codepage::cp437_from_code_point(cp);
          relay.mirror += static_cast<char>(pc >= 0 ? pc : codepage::cp437_stand_in(cp));
          break;
        }
      }
    }
  }
}

// What the board sent goes to the caller (and so to the sysop's screen) once
// the notice has stood; when plain, to the line beneath the caller's
// character set.
void flush_board_output(machine::Line* caller) {
  if (relay.holding || relay.paused || relay.to_caller.empty() || relay.mirror.size() >= kMirrorLimit) return;
  if (caller != nullptr && relay.line_plain) {
    if (machine::Line* under = machine::caller_terminal_unwrapped(relay.caller_port)) caller = under;
  }
  std::size_t sent = relay.to_caller.size();
  if (caller != nullptr) sent = flush_to(*caller, relay.to_caller, sent);
  if (sent == 0) return;
  mirror_add(std::string_view(relay.to_caller).substr(0, sent));
  relay.to_caller.erase(0, sent);
}

void hold_over(void* generation) {
  if (reinterpret_cast<std::uintptr_t>(generation) != relay.hold_generation) return;
  relay.holding = false;
  if (relay.state == RelayState::open) relay_pump();
}

void queue_for_board(std::uint8_t b) {
  if (relay.to_remote.size() < kBacklogLimit)
    relay.to_remote += static_cast<char>(b);
  else
    ++relay.dropped;
}

bool is_escape(std::uint8_t b) { return b == kRelayEscapeByte || b == relay.options.escape; }

// The caller's terminal answers a board's probe by itself (CSI rows;cols R,
// a status or its attributes), and the answer may come between the two
// presses of the escape: such a report passes on and the escape stays
// held. Returns whether `b` was taken so; a sequence that turns out to be
// no report lets the held escape go first, then what was held of it.
bool take_report_byte(std::uint8_t b) {
  std::string& report = relay.held_report;
  if (report.empty()) {
    if (b != 0x1B) return false;
    report += static_cast<char>(b);
    return true;
  }
  if (report.size() == 1 && b == '[') {
    report += static_cast<char>(b);
    return true;
  }
  if (report.size() > 1 && b >= 0x30 && b <= 0x3F && report.size() < kReportLongest) {
    report += static_cast<char>(b);
    return true;
  }
  if (report.size() > 1 && (b == 'R' || b == 'n' || b == 'c')) {
    for (char c : report) queue_for_board(static_cast<std::uint8_t>(c));
    queue_for_board(b);
    report.clear();
    return true;
  }
  queue_for_board(relay.escape_held);
  relay.escape_held = 0;
  for (char c : report) queue_for_board(static_cast<std::uint8_t>(c));
  report.clear();
  return false;
}

// The caller's bytes for the board, the escape taken out. Every byte is
// looked at, however much waits for the board: what does not fit is dropped.
void take_from_caller(const std::uint8_t* bytes, int count) {
  if (count > 0) relay.holding = false;  // the caller has read the notice, or need not
  for (int i = 0; i < count; ++i) {
    ++relay.caller_bytes;
    const std::uint8_t b = bytes[i];
    if (relay.escape_held != 0 && take_report_byte(b)) continue;
    if (relay.escape_held != 0) {
      const std::uint8_t held = relay.escape_held;
      relay.escape_held = 0;
      if (b == held) {
        end_with(RelayEnd::escape, "");
        return;
      }
      queue_for_board(held);
    }
    if (is_escape(b))
      relay.escape_held = b;
    else
      queue_for_board(b);
  }
}

// While bytes pass through, the caller's line is a plain one: what the
// caller types is not decoded, and the board's bytes are written beneath
// the caller's character set, nothing added after a clear. The board talks
// to the caller's terminal as it would through the caller's own telnet
// client.
void speak_plain(bool plain) {
  plain = plain && !relay.options.translate_cp437;
  if (plain == relay.line_plain) return;
  relay.line_plain = plain;
  machine::caller_terminal.caller_utf8 = plain ? false : relay.caller_utf8;
}

void pump_both_ways() {
  machine::Line* caller = relayed_line();
  static std::uint8_t buffer[kChunk];
  for (int round = 0; round < 8 && relay.state == RelayState::open; ++round) {
    bool moved = false;
    // The caller first and always, so the escape is never behind a backlog.
    if (caller != nullptr && !relay.paused) {
      int n = caller->read(buffer, kChunk);
      if (n > 0) {
        moved = true;
        take_from_caller(buffer, n);
        if (relay.state != RelayState::open) break;
      }
    }
    if (!relay.paused && relay.to_caller.size() < kBacklogLimit) {
      int n = relay.remote->read(buffer, kChunk);
      if (n > 0) {
        moved = true;
        relay.to_caller.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
      }
    }
    flush_board_output(caller);
    if (!relay.to_remote.empty()) {
      std::size_t sent = flush_to(*relay.remote, relay.to_remote, relay.to_remote.size());
      relay.to_remote.erase(0, sent);
    }
    relay.remote->step();
    relay.most_held = std::max(relay.most_held, relay.to_caller.size() + relay.to_remote.size() +
                                                    relay.mirror.size() + relay.remote->held());
    if (!moved) break;
  }
  if (relay.state == RelayState::open && relay.remote->state() == machine::RemoteLine::State::closed) {
    // A board's last screen before it hangs up reaches the caller.
    relay.holding = false;
    flush_board_output(caller);
    if (caller != nullptr && !relay.paused && !relay.to_caller.empty() && caller->carrier()) return;
    end_with(relay.remote->why().empty() ? RelayEnd::board_closed : RelayEnd::failed, relay.remote->why());
  }
}

// Only while the relay itself reads and writes: the door's own lines in
// between (a time warning, the way back) reach the caller's terminal as ever.
void pump_open() {
  speak_plain(!relay.paused);
  pump_both_ways();
  speak_plain(false);
}

// What the caller types before the board answers waits for it, up to the
// backlog; the escape is taken out of every byte.
void read_caller_while_connecting() {
  machine::Line* caller = relayed_line();
  if (caller == nullptr || relay.paused) return;
  static std::uint8_t buffer[kChunk];
  for (int round = 0; round < 8 && relay.state == RelayState::connecting; ++round) {
    int n = caller->read(buffer, kChunk);
    if (n <= 0) break;
    take_from_caller(buffer, n);
  }
}

// Looks up, checks, then connects: each part as far as what has arrived
// allows, none of them waiting.
void pump_connecting() {
  read_caller_while_connecting();
  if (relay.state != RelayState::connecting) return;
  if (!relay.remote) {
    const machine::ResolverState looked = machine::resolver_step();
    if (looked == machine::ResolverState::looking) {
      if (machine::monotonic_ms() >= relay.deadline_ms) {
        machine::resolver_stop();
        end_with(RelayEnd::timed_out, "no answer");
      }
      return;
    }
    if (looked != machine::ResolverState::found) {
      end_with(RelayEnd::refused, machine::resolver_why());
      return;
    }
    std::vector<machine::RemoteAddress> found = machine::resolver_addresses();
    machine::resolver_stop();
    if (std::string why = machine::remote_check(relay.host, relay.allow_local, found); !why.empty()) {
      end_with(RelayEnd::refused, why);
      return;
    }
    relay.remote = std::make_unique<machine::RemoteLine>(std::move(found), std::move(relay.telnet));
  }
  relay.remote->step();
  if (relay.remote->state() == machine::RemoteLine::State::open) {
    relay.state = RelayState::open;
  } else if (relay.remote->state() == machine::RemoteLine::State::closed) {
    end_with(RelayEnd::failed, relay.remote->why());
  } else if (machine::monotonic_ms() >= relay.deadline_ms) {
    end_with(RelayEnd::timed_out, "no answer");
  }
}

}  // namespace

void relay_start(const std::string& host, int port, bool allow_local, int caller_port, int timeout_ms,
                 machine::TelnetClientState telnet) {
  relay_stop();
  relay.caller_port = caller_port;
  relay.end_reason = RelayEnd::none;
  relay.end_why.clear();
  relay.escape_held = 0;
  relay.held_report.clear();
  relay.paused = false;
  relay.dropped = 0;
  relay.most_held = 0;
  relay.mirror_reader = {};
  relay.caller_utf8 = machine::caller_terminal.caller_utf8;
  relay.holding = relay.options.hold_ms > 0;
  if (relay.holding)
    machine::clock_schedule(relay.options.hold_ms, hold_over, reinterpret_cast<void*>(++relay.hold_generation));
  relay.caller_bytes = 0;
  relay.to_caller.clear();
  relay.to_remote.clear();
  relay.mirror.clear();
  relay.deadline_ms = machine::monotonic_ms() + timeout_ms;
  relay.host = host;
  relay.port = port;
  relay.allow_local = allow_local;
  relay.telnet = std::move(telnet);
  relay.state = RelayState::connecting;
  std::vector<machine::RemoteAddress> numeric;
  if (machine::remote_numeric(host, port, numeric)) {
    if (std::string why = machine::remote_check(host, allow_local, numeric); !why.empty()) {
      end_with(RelayEnd::refused, why);
      return;
    }
    relay.remote = std::make_unique<machine::RemoteLine>(std::move(numeric), std::move(relay.telnet));
  } else {
    machine::resolver_start(host, port);
  }
  if (relay.caller_port >= 0) machine::serial_lend_input(relay.caller_port, true);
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
  return static_cast<int>(std::max<std::int64_t>(0, at - machine::monotonic_ms()));
}

void relay_send(std::uint8_t byte) {
  if (relay.state == RelayState::open || relay.state == RelayState::connecting) take_from_caller(&byte, 1);
}

void relay_take_mirror(std::string& bytes) {
  // The two buffers trade places, each keeping its room.
  bytes.clear();
  bytes.swap(relay.mirror);
  // The caller's output may have waited for it.
  if (bytes.size() >= kMirrorLimit) update_watches();
}

std::int64_t relay_caller_bytes() { return relay.caller_bytes; }

void relay_pause(bool on) {
  relay.paused = on;
  if (relay.caller_port >= 0 && relay.state != RelayState::idle) machine::serial_lend_input(relay.caller_port, !on);
  update_watches();
}

void relay_stop() {
  machine::resolver_stop();
  if (relay.remote) {
    relay.remote->set_dtr(false);
    relay.remote.reset();
  }
  speak_plain(false);
  ++relay.hold_generation;
  relay.holding = false;
  if (relay.caller_port >= 0) machine::serial_lend_input(relay.caller_port, false);
  for (int fd : relay.watched) machine::wait_unwatch_fd(fd);
  relay.watched.clear();
  if (relay.state != RelayState::ended) end_with(RelayEnd::none, "");
  relay.state = RelayState::idle;
  relay.caller_port = -1;
  relay.paused = false;
}

void relay_configure(const RelayOptions& options) { relay.options = options; }

std::int64_t relay_dropped() { return relay.dropped; }
std::size_t relay_most_held() { return relay.most_held; }

RelayEnd relay_end_reason() { return relay.end_reason; }
const std::string& relay_end_why() { return relay.end_why; }

void relay_reset() {
  relay_stop();
  const std::uintptr_t generation = relay.hold_generation;
  relay = {};
  relay.hold_generation = generation;
}

}  // namespace kit
