// ringdoor: the area-code directory door.
#include <cstdio>
#include <string_view>

#include "application/door_flow.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/support/fatal.h"
#include "machine/console.h"
#include "machine/serial.h"
#include "platform/screen.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: ringdoor CONFIG_FILE SYSTEM_DIR [LOCAL | run mode]\n"
    "       ringdoor CONFIG_FILE DROP_FILE [LOCAL | run mode]\n"
    "       ringdoor --help | --version\n"
    "\n"
    "The area-code directory door. A BBS host starts it for one caller.\n"
    "  SYSTEM_DIR  the PCBoard host's folder with PCBOARD.SYS, PCBOARD.DAT and USERS\n"
    "  DROP_FILE   a door32.sys (the caller's socket handed over) or door.sys file\n"
    "  LOCAL       the sysop tries the door at the console, with no caller\n"
    "Lines: RINGDOOR_COM1, RINGDOOR_COM2 (a device, fd:N or stdio, \",telnet\" adds\n"
    "telnet). Drive letters: RINGDOOR_DRIVE_C and so on. See ringdoor(1).\n";

// --help and --version answer at once; anything else is a door run.
bool answered_at_once(int argc, char** argv) {
  if (argc != 2) return false;
  std::string_view arg = argv[1];
  if (arg == "--help") {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
  } else if (arg == "--version") {
    std::printf("ringdoor %s\n", RINGVALE_VERSION);
  } else {
    return false;
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (answered_at_once(argc, argv)) return 0;
  // A caller on standard input and output leaves no terminal for the sysop.
  machine::console_start(machine::serial_caller_on_stdio() || kit::drop_file_caller_on_stdio(argc, argv));
  machine::serial_watch_hangup();
  platform::screen_start();
  int code = kit::run_with_exit_trap(app::door_main, argc, argv);
  machine::console_stop();
  return code;
}
