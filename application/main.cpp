// ringdoor: the area-code directory door.
#include <string_view>

#include "application/door_flow.h"
#include "doorkit/support/fatal.h"
#include "machine/console.h"
#include "machine/process.h"
#include "platform/screen.h"

namespace {

// A caller on standard input and output leaves no terminal for the sysop.
bool caller_on_stdio() {
  for (std::string_view name : {"RINGDOOR_COM1", "RINGDOOR_COM2"}) {
    if (machine::env_get(name).starts_with("stdio")) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  machine::console_start(caller_on_stdio());
  platform::screen_start();
  int code = kit::run_with_exit_trap(app::door_main, argc, argv);
  machine::console_stop();
  return code;
}
