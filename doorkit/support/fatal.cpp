// The single way out when the door cannot go on. The sysop finds the reason in
// "$door.err" and the caller log, the caller is told, the port is released and
// the host gets exit code 99.
#include "doorkit/support/fatal.h"

#include <csignal>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "doorkit/comm/serial_port.h"
#include "doorkit/console/output.h"
#include "doorkit/host/door.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/sysop_keys.h"
#include "machine/process.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace kit {

namespace {

constexpr std::string_view kVersion = "3.0 of 06-02-89";
constexpr std::string_view kErrorFile = "$door.err";
constexpr int kFatalExitCode = 99;
constexpr int kWaitSteps = 150;      // 150 x 100 ms: the 15-second pause
constexpr int kWaitStepMs = 100;

// Set while fatal_error runs: a failure inside it must not start it again.
bool fatal_active = false;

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
  return date_text() + " " + time_text() + " " + program_name.str() + " " + std::string(kVersion);
}

// A file that cannot be opened is skipped: the report still reaches the screen.
void append_error_file(std::string_view header, std::string_view message) {
  platform::BufferedText err;
  platform::assign_buffered(err, kErrorFile);
  if (platform::text_append(err) == 0) {
    platform::text_write(err, std::string(header) + "\r\n");
    platform::text_write(err, " " + std::string(message) + "\r\n");
    platform::text_close(err);
  }
}

}  // namespace

void install_break_handling() {
  // Ctrl-C and Ctrl-Break must not end the door behind the host's back. The
  // sysop's terminal is in raw mode, so Ctrl-C typed there is an ordinary key;
  // these cover a signal sent from elsewhere.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
}

void fatal_error(std::string_view message) {
  if (fatal_active) throw machine::ProgramExit{kFatalExitCode};
  fatal_active = true;
  machine::ShortString<255> text = message;

  new_line();
  com_close();

  std::string header = error_header();
  append_error_file(header, text);

  platform::local_write_line(header);
  log_message(text, true);
  platform::local_write_line();
  if (!local_connect) display_line("Fatal Error!  Returning to system...");
  close_capture();

  // A waiting key only cuts the pause short; it stays for whoever reads next.
  platform::local_write("(15 second delay) Press (Enter): \a\a");
  for (int i = 0; i < kWaitSteps; ++i)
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

void cant_open() { fatal_message("Can't open: " + platform::current_file_name.str()); }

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

void fatal_reset() {
  fatal_active = false;
}

}  // namespace kit
