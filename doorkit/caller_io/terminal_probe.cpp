// The probe of the caller's terminal, sent through the serial driver so that
// it leaves in order with what went before.
#include "doorkit/caller_io/terminal_probe.h"

#include "doorkit/comm/serial_port.h"
#include "doorkit/host/door.h"
#include "machine/core/clock.h"
#include "machine/core/wait.h"
#include "machine/line/caller_terminal.h"

namespace kit {

TerminalProbe terminal_probe;

void learn_caller_terminal() {
  if (door.local_mode || comm.com_port < 0) return;
  const auto setting = static_cast<machine::Charset>(terminal_probe.charset_setting);
  if (setting != machine::Charset::automatic) {
    machine::caller_terminal_force(comm.com_port, setting);
    return;
  }
  machine::caller_probe_start(comm.com_port);
  com_send(machine::kCallerProbeText);
  // A terminal answers within the time its bytes take to come back; one that
  // does not answer is today's CP437 terminal and costs this wait once.
  const std::int64_t deadline = machine::clock_ms() + machine::kCallerProbeWaitMs;
  while (!machine::caller_probe_answered() && com_carrier()) {
    const std::int64_t left = deadline - machine::clock_ms();
    if (left <= 0) break;
    machine::machine_yield(static_cast<int>(left < machine::kTestSliceMs ? left : machine::kTestSliceMs));
  }
  machine::caller_probe_finish(setting);
}

void terminal_probe_reset() { terminal_probe = {}; }

}  // namespace kit
