// The single way out when the door cannot go on. The sysop finds the reason in
// "$door.err" and the caller log, the caller is told, the port is released and
// the host gets exit code 99.
#include "doorkit/support/fatal.h"

#include <syslog.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "doorkit/caller_io/output.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/caller_line.h"
#include "doorkit/host/door.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/sysop_keys.h"
#include "machine/core/signals.h"
#include "machine/dos/dos_files.h"
#include "machine/dos/process.h"
#include "machine/line/serial.h"
#include "machine/term/console.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace kit {

namespace {

constexpr std::string_view kVersion = "3.0 of 06-02-89";
constexpr std::string_view kErrorFile = "$door.err";
constexpr int kFatalExitCode = 99;
constexpr int kWaitSteps = 150;  // 150 x 100 ms: the 15-second pause
constexpr int kWaitStepMs = 100;

// The fatal path's state, with its start values.
struct Fatal {
  // Set while fatal_error runs: a failure inside it must not start it again.
  bool fatal_active = false;
  // The named-file line of the next fatal report, and what goes to standard
  // error at the end.
  std::string fatal_detail;
  std::vector<std::string> stderr_lines;
  // The usage of a wrong command line, shown with the refusal.
  std::string usage;
};
Fatal fatal;

// What a caller sees when the door cannot start for it: plain, short, and
// naming nothing of the host's.
constexpr std::string_view kCannotStart = "\r\nSorry, this door cannot start now. Returning to the board.\r\n";

// The 15-second pause is for someone to read the report: the caller, or the
// sysop at a terminal. It ends at once when the host hangs up or ends the
// node, or the caller goes.
bool someone_to_read() {
  if (machine::serial_hangup_seen()) return false;  // told to end: at once
  if (machine::console().interactive()) return true;
  return !pcboard_sys_state.local_connect && com_carrier();
}

// Said at a terminal, which may be a caller's (a host's pty) or the sysop's
// who typed the command: where the sysop finds the reason, with no path in it.
constexpr std::string_view kReasonWent = "The reason is in $door.err and the system log.\r\n";

// Before the caller's line is chosen, a non-LOCAL run's standard output may
// be the caller: the only line it can be told on. A wrong command line's
// usage carries no host path, so it goes there too.
void tell_caller_door_cannot_start() {
  if (!fatal.usage.empty()) machine::write_all_quietly(STDOUT_FILENO, fatal.usage);
  machine::write_all_quietly(STDOUT_FILENO, kCannotStart);
  if (::isatty(STDOUT_FILENO) == 1) machine::write_all_quietly(STDOUT_FILENO, kReasonWent);
}

// A line for the sysop in the system log, where a headless host's sysop
// finds it (journalctl).
void to_syslog(int priority, std::string_view text) {
  static bool opened = false;
  if (!opened) ::openlog("ringdoor", LOG_PID, LOG_USER);
  opened = true;
  ::syslog(priority, "%.*s", static_cast<int>(text.size()), text.data());
}

// The run-time's own last word, for a failure inside the fatal path itself.
int runtime_last_word(int code) {
  try {
    platform::local_write_line("Runtime error " + std::to_string(code) + " at 0000:0000.");
  } catch (...) {
  }
  return code;
}

// The run-time error trap: one fatal report; what fails during it is not
// trapped again.
int trap(int code) {
  try {
    runtime_error_exit(code);
  } catch (const machine::ProgramExit& e) {
    return e.code;
  } catch (const machine::RunError& e) {
    return runtime_last_word(e.code);
  } catch (const std::bad_alloc&) {
    return runtime_last_word(kHeapErrorCode);
  } catch (...) {
    return runtime_last_word(kUnexpectedErrorCode);
  }
}

std::string error_header() {
  return date_text() + " " + time_text() + " " + door.program_name.str() + " " + std::string(kVersion);
}

// A file that cannot be opened is skipped: the report still reaches the screen.
void append_error_file(std::string_view header, std::string_view message, std::string_view detail = {}) {
  platform::BufferedText err;
  platform::assign_buffered(err, kErrorFile);
  if (platform::text_append(err, true) == 0) {
    platform::text_write(err, std::string(header) + "\r\n");
    platform::text_write(err, " " + std::string(message) + "\r\n");
    if (!detail.empty()) platform::text_write(err, " " + std::string(detail) + "\r\n");
    platform::text_close(err);
  }
}

}  // namespace

void install_break_handling() {
  // Ctrl-C and Ctrl-Break must not end the door behind the host's back. The
  // sysop's terminal is in raw mode, so Ctrl-C typed there is an ordinary key;
  // these cover a signal sent from elsewhere.
  machine::signal_take(SIGINT, machine::SignalOwner::door, SIG_IGN);
  machine::signal_take(SIGQUIT, machine::SignalOwner::door, SIG_IGN);
}

void fatal_names_file(std::string_view dos_name, std::string_view reason) {
  fatal.fatal_detail = host_file_name(dos_name) + ": " + std::string(reason);
}

std::string host_file_name(std::string_view dos_name) {
  std::string path = machine::dos_host_path(dos_name);
  if (path.empty()) return std::string(dos_name);  // a drive with no folder
  if (path.front() != '/') {
    std::string here = machine::current_directory();
    if (!here.empty()) path = here + (here.back() == '/' ? "" : "/") + path;
  }
  return path;
}

std::string open_problem(std::string_view dos_name) {
  int handle = -1;
  int error = machine::file_open(dos_name, machine::Access::read, handle);
  if (error == 0) {
    machine::file_close(handle);
    return {};
  }
  std::error_code ignored;
  if (error == 5 && std::filesystem::is_directory(host_file_name(dos_name), ignored)) return "is a folder";
  return error_reason(error);
}

std::string error_reason(int dos_error) {
  switch (dos_error) {
    case 2: return "not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "permission denied";
    default: return "DOS error " + std::to_string(dos_error);
  }
}

void note_for_stderr(std::string_view text) {
  fatal.stderr_lines.emplace_back(text);
  to_syslog(LOG_WARNING, text);
}

void fatal_shows_usage(std::string_view lines) {
  fatal.usage.clear();
  // Line by line, each ended as the caller's line ends them.
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) end = lines.size();
    fatal.usage += std::string(lines.substr(at, end - at)) + "\r\n";
    at = end + 1;
  }
}

void report_on_stderr() {
  // Standard error may be the caller's line too (inetd, a host's pty).
  if (fatal.stderr_lines.empty() || stderr_reaches_caller()) {
    fatal.stderr_lines.clear();
    return;
  }
  for (const std::string& line : fatal.stderr_lines) std::fprintf(stderr, "ringdoor: %s\n", line.c_str());
  std::fflush(stderr);
  fatal.stderr_lines.clear();
}

void fatal_error(std::string_view message) {
  if (fatal.fatal_active) throw machine::ProgramExit{kFatalExitCode};
  fatal.fatal_active = true;
  machine::ShortString<255> text = message;
  const std::string detail = fatal.fatal_detail;
  // No line yet for a run with a caller: the host's files could not give one.
  // A line the sysop set up still gets the report as a caller always has.
  const bool refused = !door.local_mode && !caller_line.caller_line_chosen &&
                       !machine::com_configured(comm.com_port > 0 ? comm.com_port : 0);
  fatal.stderr_lines.emplace_back(text.view());
  if (!detail.empty()) fatal.stderr_lines.push_back(detail);
  to_syslog(LOG_ERR, detail.empty() ? text.str() : text.str() + " (" + detail + ")");

  new_line();
  com_close();

  std::string header = error_header();
  append_error_file(header, text, detail);

  platform::local_write_line(header);
  log_message(text, true);
  // Host paths are for the sysop only, not for the caller or the caller log.
  if (!detail.empty()) platform::local_write_line(detail);
  platform::local_write_line();
  // A caller the door could not start for is handed back at once: nobody
  // can read the report where it is.
  if (refused)
    tell_caller_door_cannot_start();
  else if (!pcboard_sys_state.local_connect)
    display_line("Fatal Error!  Returning to system...");
  close_capture();

  // A waiting key only cuts the pause short; it stays for whoever reads next.
  platform::local_write("(15 second delay) Press (Enter): \a\a");
  for (int i = 0; !refused && i < kWaitSteps && someone_to_read(); ++i)
    if (!platform::local_key_pressed()) delay_ms(kWaitStepMs);
  platform::local_write_line();
  throw machine::ProgramExit{kFatalExitCode};
}

void error_note(std::string_view message) {
  machine::ShortString<255> text = message;
  append_error_file(error_header(), text);
}

void fatal_message(std::string_view message) {
  platform::local_write_line("\a\a");
  fatal_error("Error: " + std::string(message.substr(0, 128)));
}

void cant_open() {
  const std::string name = platform::files.current_file_name.str();
  if (fatal.fatal_detail.empty()) {
    std::string reason = open_problem(name);
    fatal_names_file(name, reason.empty() ? "cannot be opened" : reason);
  }
  fatal_message("Can't open: " + name);
}

void runtime_error_exit(int code, unsigned address) {
  auto segment = static_cast<std::uint16_t>(address >> 16);
  auto offset = static_cast<std::uint16_t>(address & 0xFFFF);
  fatal_error("Runtime error: " + std::to_string(code) + " PC=" + hex_word(segment) + ":" + hex_word(offset));
}

int run_with_exit_trap(void (*body)(int, const char* const*), int argc, const char* const* argv) {
  try {
    body(argc, argv);
    return 0;
  } catch (const machine::ProgramExit& e) {
    return e.code;
  } catch (const machine::RunError& e) {
    return trap(e.code);
  } catch (const std::bad_alloc&) {
    return trap(kHeapErrorCode);
  } catch (...) {
    return trap(kUnexpectedErrorCode);
  }
}

void fatal_reset() { fatal = {}; }

}  // namespace kit
