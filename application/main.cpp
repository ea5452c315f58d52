// ringdoor: the area-code directory door.
#include <cstdio>
#include <string_view>

#include "application/door_flow.h"
#include "doorkit/host/door.h"
#include "doorkit/support/fatal.h"
#include "doorkit/sysop/attach.h"
#include "doorkit/timing/time_limits.h"

namespace {

// Every form of the command line, as ringdoor(1) gives them.
constexpr std::string_view kHelp =
    "Usage: ringdoor CONFIG_FILE SYSTEM_DIR [LOCAL | MODE]\n"
    "       ringdoor CONFIG_FILE DROP_FILE [LOCAL | MODE]\n"
    "       ringdoor --connect [HOST:]PORT CONFIG_FILE DROP_FILE\n"
    "       ringdoor --help | --version\n"
    "       ringdoor --attach [NODE | SOCKET | FOLDER]\n"
    "\n"
    "The area-code directory door. A BBS host starts it for one caller.\n"
    "  SYSTEM_DIR  the PCBoard host's folder with PCBOARD.SYS, PCBOARD.DAT and USERS\n"
    "  DROP_FILE   a door32.sys (the caller's socket handed over) or door.sys file\n"
    "  LOCAL       the sysop tries the door at the console, with no caller\n"
    "  MODE        the run mode: its first letter (N, the default, enforces the\n"
    "              time limit and reports a lost carrier)\n"
    "  --connect   the caller's line is a connection to PORT on 127.0.0.1 (or\n"
    "              HOST), where the host waits for the door\n"
    "  --attach    this terminal becomes the console of a door running without\n"
    "              one; with nothing more, of the only one, or the list of them\n"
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

// How the run ended, for the consoles attached to it.
std::string_view run_ending(int code) {
  if (code == 99) return "it stopped on a fatal error (exit code 99)";
  if (kit::time_limits.logoff_pending) return "the caller was logged off (exit code 0)";
  return "the caller went back to the board (exit code 0)";
}

}  // namespace

int main(int argc, char** argv) {
  if (answered_at_once(argc, argv)) return 0;
  if (argc >= 2 && std::string_view(argv[1]) == "--attach")
    return kit::attach_main(argc >= 3 ? argv[2] : "", argc > 3);
  kit::door_program_start();
  int code = kit::run_with_exit_trap(app::door_main, argc, argv);
  kit::door_program_end(run_ending(code));
  // The report has left the screen with the terminal: say it again here.
  kit::report_on_stderr();
  return code;
}
