// Idle CPU: a door that waits through machine_yield (as delay_ms and the key
// wait do) must use under 1% of one core. Reports CPU time over wall time for
// the waiting loop, for a baseline loop that only sleeps in 10 ms steps (the
// least any polling wait can cost), and for a wait with a caller line that has
// hung up (a dead socket polls ready for ever and must not make us spin).
//
//   idle_cpu_bench [seconds]   (default 10)
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/cpu_meter.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/serial.h"

namespace {

using bench::Measure;

void report(const char* name, const Measure& m) {
  std::printf("%-28s cpu %8.3f ms  wall %8.3f s  rounds %7ld  cpu/wall %.4f%%\n", name, m.cpu * 1000,
              m.wall, m.rounds, m.ratio() * 100);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) seconds = 10.0;
  double short_seconds = seconds < 2 ? seconds : 2;
  machine::console_install(machine::make_headless_console());
  machine::clock_use_real();

  Measure baseline = bench::measure_for(short_seconds, bench::sleep_10ms);
  Measure idle = bench::measure_for(seconds, [] { machine::machine_yield(); });

  // A caller who has gone: the far end of the socket is closed.
  Measure gone{0, 0, 0};
  int pair[2];
  bool have_line = false;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
    close(pair[1]);
    std::string error;
    auto line = machine::line_open("fd:" + std::to_string(pair[0]), &error);
    if (line) {
      machine::com_bind(0, std::move(line));
      have_line = true;
      gone = bench::measure_for(short_seconds, [] { machine::machine_yield(); });
    } else {
      std::printf("(no hung-up line scenario: %s)\n", error.c_str());
    }
  }

  report("baseline: sleep 10 ms steps", baseline);
  report("machine_yield idle", idle);
  if (have_line) report("machine_yield, line hung up", gone);
  double worst = idle.ratio() > gone.ratio() ? idle.ratio() : gone.ratio();
  std::printf("idle vs baseline: %.2fx; target: under 1%% of one core: %s\n",
              baseline.ratio() > 0 ? idle.ratio() / baseline.ratio() : 0.0, worst < 0.01 ? "met" : "NOT MET");
  return worst < 0.01 ? 0 : 1;
}
