// ringdoor: the area-code directory door.
#include <string_view>

#include "application/door_flow.h"
#include "doorkit/support/fatal.h"
#include "doorkit/timing/time_limits.h"
#include "machine/attach_client.h"
#include "machine/console.h"
#include "machine/console_socket.h"
#include "machine/serial.h"
#include "platform/screen.h"

namespace {

// How the run ended, for the consoles attached to it.
std::string_view run_ending(int code) {
  if (code == 99) return "it stopped on a fatal error (exit code 99)";
  if (kit::logoff_pending) return "the caller was logged off (exit code 0)";
  return "the caller went back to the board (exit code 0)";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--attach")
    return machine::attach_run(argc >= 3 ? argv[2] : "", argc > 3);
  // A caller on standard input and output leaves no terminal for the sysop.
  machine::console_start(machine::serial_caller_on_stdio());
  machine::serial_watch_hangup();
  platform::screen_start();
  int code = kit::run_with_exit_trap(app::door_main, argc, argv);
  machine::console_socket_close(run_ending(code));
  machine::console_stop();
  // The report has left the screen with the terminal: say it again here.
  kit::report_on_stderr();
  return code;
}
