// The lines behind COM1 and COM2: settings, opening, binding, the test line.
#include "machine/line/serial.h"

#include <csignal>

#include <cstdlib>
#include <string>

#include "codepage/cp437.h"
#include "machine/core/signals.h"
#include "machine/core/wait.h"
#include "machine/line/serial_parts.h"

namespace machine {

namespace {

// Keeps one Line slot per COM port and decides when it is filled: com_line opens a line from the
// environment at the first request, com_bind puts one in directly, and after either the port is
// not opened again until serial_reset. Opening and binding empty the UART's buffers through
// uart_line_changed, while serial_wrap_line leaves them alone. line_open turns a setting into a
// line, with telnet as its outer layer. A hang-up signal only sets a flag here, which the UART's
// modem status turns into a lost carrier.
constexpr int kPortCount = 2;
constexpr const char* kSettingNames[kPortCount] = {"RINGDOOR_COM1", "RINGDOOR_COM2"};

// The lines behind the ports, and how opening them went.
struct Ports {
  std::unique_ptr<Line> lines[kPortCount];
  bool tried[kPortCount] = {false, false};  // opened, failed or bound: never opened again
  std::string open_errors[kPortCount];
  // The decorator each line was last put inside, while it is the outermost.
  std::unique_ptr<Line> (*outer_wrap[kPortCount])(std::unique_ptr<Line>) = {nullptr, nullptr};
};
Ports ports;

bool valid_port(int port) { return port >= 0 && port < kPortCount; }

std::string port_setting(int port) {
  const char* value = std::getenv(kSettingNames[port]);
  return value != nullptr ? std::string(value) : std::string();
}

// The line part of a setting, without ",telnet".
std::string_view setting_line(std::string_view setting) { return setting.substr(0, setting.find(',')); }

bool parse_descriptor(std::string_view text, int* fd) {
  // At most nine digits, so n cannot overflow an int and the loop needs no check: "12" goes 1,
  // then 1 * 10 + 2 = 12.
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *fd = n;
  return true;
}

}  // namespace

std::unique_ptr<Line> line_open(std::string_view setting, std::string* error) {
  std::string_view name = setting_line(setting);
  bool telnet = false;
  // A shorter name means there was a comma. Everything after the first one is a single option, so
  // "stdio,telnet,x" is compared as "telnet,x".
  if (name.size() < setting.size()) {
    std::string_view option = setting.substr(name.size() + 1);
    if (!codepage::same_letters(option, "telnet")) {
      if (error != nullptr) *error = "unknown line option \"" + std::string(option) + "\"";
      return nullptr;
    }
    telnet = true;
  }
  std::unique_ptr<Line> line;
  if (name.empty()) {
    if (error != nullptr) *error = "no line named";
    return nullptr;
  }
  if (name.substr(0, 8) == "connect:") {
    line = line_open_handover(name.substr(8), error);
    if (line && telnet) line = line_telnet(std::move(line));
    return line;
  }
  if (codepage::same_letters(name, "stdio")) {
    line = line_open_stdio(error);
  } else if (name.substr(0, 3) == "fd:") {
    int fd = -1;
    if (!parse_descriptor(name.substr(3), &fd)) {
      if (error != nullptr) *error = "\"" + std::string(name) + "\" is not fd: and a number";
      return nullptr;
    }
    line = line_open_descriptor(fd, error);
  } else {
    line = line_open_device(name, error);
  }
  // A null line must not be wrapped: TelnetLine writes its offer to the inner line as soon as it
  // is built.
  if (line && telnet) line = line_telnet(std::move(line));
  return line;
}

Line* com_line(int port) {
  if (!valid_port(port)) return nullptr;
  if (!ports.tried[port]) {
    // Marked before the attempt, so a failure is final too: later calls return null at once
    // instead of opening again.
    ports.tried[port] = true;
    ports.open_errors[port].clear();
    const std::string setting = port_setting(port);
    if (setting.empty())
      ports.open_errors[port] = std::string(kSettingNames[port]) + " is not set";
    else
      ports.lines[port] = line_open(setting, &ports.open_errors[port]);
    ports.outer_wrap[port] = nullptr;
    uart_line_changed(port);
  }
  return ports.lines[port].get();
}

bool com_configured(int port) {
  if (!valid_port(port)) return false;
  // Before the first attempt a non-empty setting is enough; afterwards only a line that is there
  // counts, so the answer can turn false once opening has failed.
  if (ports.tried[port]) return ports.lines[port] != nullptr;
  return !port_setting(port).empty();
}

const std::string& com_line_error(int port) {
  static const std::string none;
  return valid_port(port) ? ports.open_errors[port] : none;
}

// Destroys the line held before, so pointers got from com_line go stale. A null line sticks as
// well: the port counts as tried and its setting is no longer read.
void com_bind(int port, std::unique_ptr<Line> line) {
  if (!valid_port(port)) return;
  ports.lines[port] = std::move(line);
  ports.outer_wrap[port] = nullptr;
  ports.tried[port] = true;
  ports.open_errors[port].clear();
  uart_line_changed(port);
}

Line* serial_open_line(int port) { return valid_port(port) ? ports.lines[port].get() : nullptr; }

bool serial_wrap_line(int port, std::unique_ptr<Line> (*wrap)(std::unique_ptr<Line>)) {
  if (com_line(port) == nullptr) return false;
  // The UART is not told, so output it still holds leaves through the new outer layer.
  ports.lines[port] = wrap(std::move(ports.lines[port]));
  ports.outer_wrap[port] = wrap;
  return true;
}

Line* serial_line_under(int port, std::unique_ptr<Line> (*wrap)(std::unique_ptr<Line>)) {
  // The cast below rests on this match: any wrap looked up here must return a DecoratedLine. A
  // line just opened or bound has a null outer_wrap and so does not match.
  if (!valid_port(port) || !ports.lines[port] || ports.outer_wrap[port] != wrap) return nullptr;
  return &static_cast<DecoratedLine&>(*ports.lines[port]).inner();
}

void serial_poll_fds(std::vector<pollfd>& fds) {
  for (int port = 0; port < kPortCount; ++port) {
    if (!ports.lines[port]) continue;
    int in = uart_wants_input(port) ? ports.lines[port]->poll_fd() : -1;
    int out = uart_has_output(port) ? ports.lines[port]->write_fd() : -1;
    // One descriptor for both directions, such as a socket, gets one entry with both events;
    // different ones get an entry each.
    if (in >= 0 && in == out) {
      fds.push_back(pollfd{in, static_cast<short>(POLLIN | POLLRDHUP | POLLOUT), 0});
      continue;
    }
    if (in >= 0) fds.push_back(pollfd{in, static_cast<short>(POLLIN | POLLRDHUP), 0});
    if (out >= 0) fds.push_back(pollfd{out, POLLOUT, 0});
  }
}

namespace {
volatile std::sig_atomic_t hangup_seen = 0;
// Only a flag and the wait's wake-up: a handler that did more could break in
// anywhere.
extern "C" void note_hangup(int) {
  // Set before the wake-up, so that whoever wakes already finds it.
  hangup_seen = 1;
  wait_wake();
}
}  // namespace

void serial_watch_hangup() {
  for (int sig : {SIGHUP, SIGTERM}) signal_take(sig, SignalOwner::door, note_hangup);
}

bool serial_hangup_seen() { return hangup_seen != 0; }

void serial_reset() {
  hangup_seen = 0;
  uart_reset_all();
  // Destroys the lines and clears the tried marks, so the next com_line reads the setting afresh.
  ports = {};
}

}  // namespace machine
