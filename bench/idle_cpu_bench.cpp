// Idle CPU: a door that waits through machine_yield (as delay_ms and the key
// wait do) must use under 1% of one core. Reports CPU time over wall time for
// the waiting loop, for a baseline loop that only sleeps in 10 ms steps (the
// least any polling wait can cost), and for a wait with a caller line that has
// hung up (a dead socket polls ready for ever and must not make us spin).
//
//   idle_cpu_bench [seconds]   (default 10)
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/serial.h"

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
  double cpu;
  double wall;
  long rounds;
  double ratio() const { return wall > 0 ? cpu / wall : 0; }
};

template <typename Step>
Measure measure(double seconds, Step step) {
  double cpu0 = cpu_seconds();
  double start = wall_seconds();
  long rounds = 0;
  while (wall_seconds() - start < seconds) {
    step();
    ++rounds;
  }
  return Measure{cpu_seconds() - cpu0, wall_seconds() - start, rounds};
}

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

  Measure baseline = measure(short_seconds, [] {
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  });
  Measure idle = measure(seconds, [] { machine::machine_yield(); });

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
      gone = measure(short_seconds, [] { machine::machine_yield(); });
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
