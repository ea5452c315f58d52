// CPU time over wall time of this process, for the benchmarks that show a
// wait is polite, and the baseline wait they are held against. Header only:
// every bench/*.cpp is a program of its own.
#pragma once

#include <sys/resource.h>
#include <time.h>

namespace bench {

inline double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// User plus system time.
inline double cpu_seconds() {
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

// One call of `wait`.
template <typename Wait>
Measure measure_once(Wait wait) {
  double cpu0 = cpu_seconds();
  double start = wall_seconds();
  wait();
  return Measure{cpu_seconds() - cpu0, wall_seconds() - start, 1};
}

// `step` called again and again until `seconds` of wall time have passed.
template <typename Step>
Measure measure_for(double seconds, Step step) {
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

// The baseline step: a 10 ms sleep, the least any wait that looks at the
// clock every step can cost.
inline void sleep_10ms() {
  timespec ts{0, 10'000'000};
  nanosleep(&ts, nullptr);
}

}  // namespace bench
