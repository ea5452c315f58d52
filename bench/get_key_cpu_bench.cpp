// A door waiting for a key must use under 1% of one core. Measures CPU time
// over wall time (LOCAL caller, headless console, real clock) of get_key
// waiting until a key typed after the given seconds, and of get_key_within
// called in a loop with no key, beside two baselines from the same run: a
// loop that only sleeps in 10 ms steps (the least any polling wait costs) and
// a loop that spins (one whole core).
//
//   get_key_cpu_bench [seconds]   (default 10)
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "doorkit/console/key_input.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/keyboard.h"
#include "platform/screen.h"

namespace {

double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return tv(ru.ru_utime) + tv(ru.ru_stime);
}

struct Measure {
  double cpu = 0;
  double wall = 0;
  long rounds = 0;
  double ratio() const { return wall > 0 ? cpu / wall : 0; }
};

template <typename Step>
Measure measure(double seconds, Step step) {
  double cpu0 = cpu_seconds();
  double start = wall_seconds();
  Measure m;
  while (wall_seconds() - start < seconds) {
    step();
    ++m.rounds;
  }
  m.cpu = cpu_seconds() - cpu0;
  m.wall = wall_seconds() - start;
  return m;
}

void report(const char* name, const Measure& m) {
  std::printf("%-34s cpu %9.3f ms  wall %7.3f s  rounds %8ld  cpu/wall %8.4f%%\n", name, m.cpu * 1000, m.wall,
              m.rounds, m.ratio() * 100);
}

// A LOCAL door run with time on the clock, so the wait is a plain idle wait.
void local_door() {
  const char* const args[] = {"get_key_cpu_bench", "NONE", ".", "LOCAL"};
  kit::init_environment(4, args);
  kit::sys_set_word(kit::sys_field::logon_minute, kit::minute_of_day());
  kit::sys_set_word(kit::sys_field::time_allowed, 120);
  kit::sys_set_word(kit::sys_field::conference_minutes, 0);
  kit::sys_set_word(kit::sys_field::credit_minutes, 0);
  kit::sys_set_word(kit::sys_field::prior_minutes, 0);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) seconds = 10.0;
  double short_seconds = seconds < 1 ? seconds : 1;
  machine::console_install(machine::make_headless_console());
  machine::clock_use_real();
  platform::screen_start();
  local_door();

  volatile unsigned long spin = 0;
  Measure busy = measure(short_seconds, [&spin] { spin = spin + 1; });
  Measure sleeping = measure(short_seconds, [] {
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  });

  // One get_key call, ended by a key that the real clock types later.
  machine::clock_schedule(
      static_cast<std::int64_t>(seconds * 1000), [](void*) { machine::keyboard_push_text("k"); }, nullptr);
  std::uint8_t key = 0;
  double cpu0 = cpu_seconds();
  double start = wall_seconds();
  key = kit::get_key();
  Measure one_wait{cpu_seconds() - cpu0, wall_seconds() - start, 1};

  int keys = 0;
  Measure within = measure(seconds, [&keys] {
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
