// The one wait: a single poll() on the sysop's terminal, the caller's line,
// the descriptors other machine services watch, and a wake-up pipe, with a
// timeout that is the time to the next timed duty.
#pragma once

#include <cstdint>

namespace machine {

// Runs on the main thread, from inside a wait, when a watched descriptor is
// readable, has hung up or failed, or is writable while output is wanted on
// it. It reads or writes without blocking; on a hang-up it must unwatch the
// descriptor (or the wait would wake for it at once, for ever). It may watch
// and unwatch descriptors, its own included.
using WaitReady = void (*)(void* context);

// Adds `fd` to every wait from now on; watching it again replaces the callback.
void wait_watch_fd(int fd, WaitReady ready, void* context);
// Removes `fd` (and its wish for output); unknown descriptors are ignored.
void wait_unwatch_fd(int fd);
// Also wakes for `fd` being writable while `want` is true (a peer with output
// queued). A descriptor that is not watched is ignored.
void wait_want_output(int fd, bool want);

// Async-signal-safe: the current wait, or the next one if none is under way,
// returns at once. Signal handlers that set a flag call it so the door sees
// the flag without waiting for its next timed duty.
void wait_wake();

// One poll() until input on the terminal or a line, a watched descriptor
// being ready, a wake, or `deadline_ms` on the monotonic clock. Takes in the
// sysop's keys and runs the callbacks of the watched descriptors that were
// ready. True when something arrived, false at the deadline.
bool wait_for_events(std::int64_t deadline_ms);

void wait_reset();

}  // namespace machine
