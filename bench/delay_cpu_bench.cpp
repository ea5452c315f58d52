// The polite wait: kit::delay_ms on the real clock with a headless console
// must use under 1% of one core. Reports CPU time over wall time for the
// delay, and for a baseline that only sleeps in 10 ms steps (the least a wait
// that looks at the clock every step can cost).
//
//   delay_cpu_bench [milliseconds]   (default 10000)
#include <cstdio>
#include <cstdlib>

#include "bench/cpu_meter.h"
#include "doorkit/support/helpers.h"
#include "machine/clock.h"
#include "machine/console.h"

namespace {

using bench::Measure;

void report(const char* name, const Measure& m) {
  std::printf("%-22s cpu %8.3f ms  wall %7.3f s  cpu/wall %.4f%%\n", name, m.cpu * 1000, m.wall, m.ratio() * 100);
}

}  // namespace

int main(int argc, char** argv) {
  long ms = argc > 1 ? std::atol(argv[1]) : 10000;
  if (ms <= 0) ms = 10000;
  machine::console_install(machine::make_headless_console());
  machine::clock_use_real();

  long baseline_ms = ms < 2000 ? ms : 2000;
  Measure baseline = bench::measure_for(static_cast<double>(baseline_ms) / 1000, bench::sleep_10ms);
  Measure delay = bench::measure_once([ms] { kit::delay_ms(static_cast<std::int32_t>(ms)); });

  report("baseline 10 ms sleeps", baseline);
  report("delay_ms", delay);
  double base = baseline.ratio();
  std::printf("delay_ms / baseline: %.2f\n", base > 0 ? delay.ratio() / base : 0.0);
  bool ok = delay.ratio() < 0.01;
  std::printf("target: under 1%% of one core: %s\n", ok ? "met" : "NOT met");
  return ok ? 0 : 1;
}
