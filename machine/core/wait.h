// The one wait: machine_yield and machine_idle, how long the door may sleep,
// and a single poll() on every descriptor its clients offer (the sysop's
// terminal, the caller's lines, a console socket) and a wake-up pipe.
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

namespace machine {

// Waits up to `ms` milliseconds or until something arrives (keys, line bytes,
// room on a line with output queued, a watched descriptor, a wake), then takes
// in what arrived and runs the serial interrupts and what was scheduled. The
// sysop's screen is brought up to date first. On the test clock it moves the
// clock on by `ms` instead and runs what was scheduled for that time.
void machine_yield(int ms = 10);

// Gives the time slice away: as machine_yield, until something arrives or
// the next whole second of the clock (when the door's timed duties fall), or
// `most_ms` when that is sooner (-1: no bound of its own). A door waiting at
// a prompt wakes about once a second. On the test clock it moves the clock on
// by one slice of kTestSliceMs, as a time slice always took there.
void machine_idle(int most_ms = -1);
constexpr int kTestSliceMs = 10;

// A service the wait serves. Each registers once, for the life of the
// program; the wait knows none of them by name.
struct WaitClient {
  // Before each sleep: does what must be done before the door sleeps (output
  // goes out) and returns the longest the wait may sleep for its sake in
  // milliseconds: -1 no bound, 0 when it has just taken in something new.
  int (*before)();
  // Adds the descriptors it wants polled now, with the events it wants.
  void (*offer)(std::vector<pollfd>& fds);
  // After the poll(), for each descriptor it offered that came back ready.
  void (*ready)(const pollfd& fd);
  // After every wait, on the test clock too.
  void (*after)();
};
// Any hook may be null. Returns true, so a service can register in the
// initialiser of a constant.
bool wait_add_client(const WaitClient& client);

// The simple client: one descriptor, read (or written) by `ready` on the main
// thread, from inside a wait, when it is readable, has hung up or failed, or
// is writable while output is wanted on it. It reads or writes without
// blocking; on a hang-up it must unwatch the descriptor (or the wait would
// wake for it at once, for ever). It may watch and unwatch descriptors, its
// own included.
using WaitReady = void (*)(void* context);

// Adds `fd` to every wait from now on; watching it again replaces the callback.
void wait_watch_fd(int fd, WaitReady ready, void* context);
// Removes `fd` (and its wish for output); unknown descriptors are ignored.
void wait_unwatch_fd(int fd);
// Also wakes for `fd` being writable while `want` is true (a peer with output
// queued). A descriptor that is not watched is ignored.
void wait_want_output(int fd, bool want);

// Async-signal-safe and safe from any thread: the current wait, or the next
// one if none is under way, returns at once. Signal handlers that set a flag
// call it so the door sees the flag without waiting for its next timed duty.
void wait_wake();

// One poll() until input on a client's descriptor, a wake, or `deadline_ms`
// on the monotonic clock; then the ready callbacks of the descriptors that
// were ready. True when something arrived, false at the deadline. A poll()
// that fails for another reason than a signal stops the program.
bool wait_for_events(std::int64_t deadline_ms);

// The poll() timeout for `deadline_ms` at `now_ns` on the monotonic clock:
// rounded up to a whole millisecond, so a deadline a fraction of a
// millisecond away is slept for rather than polled for again and again.
int wait_timeout_ms(std::int64_t deadline_ms, std::int64_t now_ns);

// Drops the watched descriptors; registered clients stay.
void wait_reset();

}  // namespace machine
