// The caller's line from what the host handed over. Nothing here guesses a
// device: a port with no setting and no descriptor means the caller is on
// standard input and output.
#include "doorkit/host/caller_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "doorkit/comm/serial_port.h"
#include "doorkit/host/door.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "machine/line/serial.h"
#include "machine/term/console.h"

namespace kit {

CallerLine caller_line;

namespace {

bool same_file(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (a < 0 || b < 0 || ::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// `file_line` is the drop file's line that named it, 0 for none.
void bind(int port, std::unique_ptr<machine::Line> line, std::string_view what, const std::string& error,
          int file_line = 0) {
  if (!line && file_line > 0) drop_file_fault(file_line, std::string(what) + ": " + error);
  if (!line) fatal_message(std::string(what) + ": " + error);
  machine::com_bind(port, std::move(line));
  comm.com_port = static_cast<std::int16_t>(port);
  pcboard_sys_state.local_connect = false;
}

void bind_stdio(int port) {
  std::string error;
  bind(port, machine::line_open("stdio", &error), "standard input and output", error);
}

bool is_inet_socket(int fd) {
  sockaddr_storage address{};
  socklen_t len = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) return false;
  return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

// A host that decodes telnet itself hands over a socket that carries only
// the caller's bytes: a negotiation of ours would reach the caller as junk.
bool host_decodes_telnet(std::string_view software) {
  return upper_case(software).find("SYNCHRONET") != std::string::npos;
}

bool speak_telnet(bool by_default) {
  if (caller_line.telnet_handover == telnet_on) return true;
  if (caller_line.telnet_handover == telnet_off) return false;
  return by_default;
}

// An inherited descriptor: a socket (telnet as the setting says), or a
// serial line, driven through its device when it is a terminal so that
// carrier and DTR are the modem's.
void bind_descriptor(int fd, bool serial, bool telnet_by_default, std::string_view what, int file_line) {
  std::string error;
  const std::string number = std::to_string(fd);
  std::unique_ptr<machine::Line> line;
  if (serial) {
    line = machine::line_open("/proc/self/fd/" + number, nullptr);
    if (!line) line = machine::line_open("fd:" + number, &error);
  } else {
    line = machine::line_open("fd:" + number + (speak_telnet(telnet_by_default) ? ",telnet" : ""), &error);
  }
  bind(0, std::move(line), what, error, file_line);
}

void door32_line() {
  const DropCaller& c = drop_file.drop_caller;
  // Type 0 from a Linux host almost always puts the caller on standard input
  // and output; any handle with it is the host's own and not for us.
  if (c.comm_type == 0 || c.handle < 0) return bind_stdio(0);
  bind_descriptor(c.handle, c.comm_type == 1, !host_decodes_telnet(c.software),
                  "comm handle " + std::to_string(c.handle), 2);
}

void door_sys_line() {
  const int n = drop_file.drop_caller.com_number;
  if (n == 0) return bind_stdio(0);
  if (n <= 2) {
    if (machine::com_configured(n - 1)) {
      comm.com_port = static_cast<std::int16_t>(n - 1);
      pcboard_sys_state.local_connect = false;
      return;
    }
    return bind_stdio(n - 1);
  }
  // Past COM2 the number is the caller's descriptor.
  const std::string what = "comm port COM" + std::to_string(n) + ":";
  if (::fcntl(n, F_GETFL) < 0) drop_file_fault(1, what + " has no line (COM1 and COM2 have) and no open descriptor");
  struct stat st {};
  const bool serial = ::fstat(n, &st) == 0 && S_ISCHR(st.st_mode);
  bind_descriptor(n, serial, is_inet_socket(n), what, 1);
}

void pcboard_line() {
  const int port = comm.com_port >= 0 && comm.com_port <= 1 ? comm.com_port : 0;
  if (!pcboard_sys_state.local_connect && machine::com_configured(port)) return;
  bind_stdio(port);
}

}  // namespace

void choose_caller_line() {
  caller_line.caller_on_stdio = false;
  if (door.local_mode) {
    caller_line.caller_line_chosen = true;
    machine::console_decide(true);
    return;
  }
  if (!caller_line.handover_address.empty()) {
    std::string error;
    bind(0, machine::line_open("connect:" + caller_line.handover_address, &error), "--connect", error);
  } else if (drop_file.drop_file_kind == DropKind::door32) {
    door32_line();
  } else if (drop_file.drop_file_kind == DropKind::door_sys) {
    door_sys_line();
  } else {
    pcboard_line();
  }
  machine::Line* line = machine::com_line(comm.com_port);
  caller_line.caller_on_stdio = line != nullptr && line->uses_stdio();
  caller_line.caller_fds[0] = line != nullptr ? line->poll_fd() : -1;
  caller_line.caller_fds[1] = line != nullptr ? line->write_fd() : -1;
  caller_line.caller_line_chosen = true;
  machine::console_decide(!caller_line.caller_on_stdio);
}

bool stderr_reaches_caller() {
  if (door.local_mode) return false;
  if (!caller_line.caller_line_chosen)
    return same_file(STDERR_FILENO, STDIN_FILENO) || same_file(STDERR_FILENO, STDOUT_FILENO);
  return same_file(STDERR_FILENO, caller_line.caller_fds[0]) || same_file(STDERR_FILENO, caller_line.caller_fds[1]);
}

void caller_line_reset() { caller_line = {}; }

}  // namespace kit
