// ringdoor: the area-code directory door.
#include "application/door_flow.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/support/fatal.h"
#include "machine/console.h"
#include "machine/serial.h"
#include "platform/screen.h"

int main(int argc, char** argv) {
  // A caller on standard input and output leaves no terminal for the sysop.
  machine::console_start(machine::serial_caller_on_stdio() || kit::drop_file_caller_on_stdio(argc, argv));
  machine::serial_watch_hangup();
  platform::screen_start();
  int code = kit::run_with_exit_trap(app::door_main, argc, argv);
  machine::console_stop();
  return code;
}
