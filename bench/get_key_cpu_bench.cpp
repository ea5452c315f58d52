// A door waiting for a key must use under 1% of one core. Measures CPU time
// over wall time (LOCAL caller, headless console, real clock) of get_key
// waiting until a key typed after the given seconds, and of get_key_within
// called in a loop with no key, beside two baselines from the same run: a
// loop that only sleeps in 10 ms steps (the least any polling wait costs) and
// a loop that spins (one whole core).
//
//   get_key_cpu_bench [seconds]   (default 10)
#include <cstdio>
#include <cstdlib>

#include "bench/cpu_meter.h"
#include "doorkit/console/key_input.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/keyboard.h"
#include "platform/screen.h"
#include "tools/host_stand_in.h"

namespace {

using bench::Measure;

void report(const char* name, const Measure& m) {
  std::printf("%-34s cpu %9.3f ms  wall %7.3f s  rounds %8ld  cpu/wall %8.4f%%\n", name, m.cpu * 1000, m.wall,
              m.rounds, m.ratio() * 100);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) seconds = 10.0;
  double short_seconds = seconds < 1 ? seconds : 1;
  machine::console_install(machine::make_headless_console());
  machine::clock_use_real();
  platform::screen_start();
  tools::start_local_run("get_key_cpu_bench");

  volatile unsigned long spin = 0;
  Measure busy = bench::measure_for(short_seconds, [&spin] { spin = spin + 1; });
  Measure sleeping = bench::measure_for(short_seconds, bench::sleep_10ms);

  // One get_key call, ended by a key that the real clock types later.
  machine::clock_schedule(
      static_cast<std::int64_t>(seconds * 1000), [](void*) { machine::keyboard_push_text("k"); }, nullptr);
  std::uint8_t key = 0;
  Measure one_wait = bench::measure_once([&key] { key = kit::get_key(); });

  int keys = 0;
  Measure within = bench::measure_for(seconds, [&keys] {
    if (kit::get_key_within(1000) != 255) ++keys;
  });

  report("baseline: spinning (one core)", busy);
  report("baseline: sleep in 10 ms steps", sleeping);
  report("get_key until a late key", one_wait);
  report("get_key_within(1000) in a loop", within);
  if (key != 'k') std::printf("(get_key returned %d, not the key typed)\n", key);
  if (keys > 0) std::printf("(%d keys arrived while waiting)\n", keys);
  double worst = one_wait.ratio() > within.ratio() ? one_wait.ratio() : within.ratio();
  std::printf("worst wait vs sleeping: %.2fx; vs spinning: %.5f; target: under 1%% of one core: %s\n",
              sleeping.ratio() > 0 ? worst / sleeping.ratio() : 0.0, busy.ratio() > 0 ? worst / busy.ratio() : 0.0,
              worst < 0.01 ? "met" : "NOT MET");
  return worst < 0.01 ? 0 : 1;
}
