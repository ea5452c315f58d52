// The one wait of the program: everything it reads is in one poll(), and the
// timeout is left to the caller, who knows the next timed duty.
#include "machine/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/serial.h"

namespace machine {

namespace {

struct Watch {
  int fd;
  WaitReady ready;
  void* context;
  bool want_output;
};
std::vector<Watch> watches;

// The wake-up pipe: wait_wake writes a byte, the wait drains it. The flag
// covers a wake before the pipe exists or between a check and the poll().
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t wake_pending = 0;

// A descriptor that has hung up (a gone caller, a closed terminal) polls ready
// for ever. One that reports a hang-up in two waits running, and is still
// offered, sits out until it is no longer offered: a dead line cannot turn
// waiting into spinning.
constexpr short hang_up_events = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
std::vector<int> hung_once;
std::vector<int> sitting_out;

bool contains(const std::vector<int>& fds, int fd) { return std::find(fds.begin(), fds.end(), fd) != fds.end(); }

void open_wake_pipe() {
  if (wake_pipe[0] >= 0) return;
  if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

void drain_wake_pipe() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

Watch* find_watch(int fd) {
  for (Watch& w : watches)
    if (w.fd == fd) return &w;
  return nullptr;
}

// Drops from the sit-out lists what is no longer offered (closed, replaced).
void forget_unoffered(const std::vector<pollfd>& offered) {
  auto gone = [&offered](int fd) {
    return std::none_of(offered.begin(), offered.end(), [fd](const pollfd& p) { return p.fd == fd; });
  };
  std::erase_if(sitting_out, gone);
  std::erase_if(hung_once, gone);
}

}  // namespace

void wait_watch_fd(int fd, WaitReady ready, void* context) {
  if (fd < 0 || ready == nullptr) return;
  if (Watch* w = find_watch(fd)) {
    w->ready = ready;
    w->context = context;
    return;
  }
  watches.push_back(Watch{fd, ready, context, false});
}

void wait_unwatch_fd(int fd) {
  std::erase_if(watches, [fd](const Watch& w) { return w.fd == fd; });
  std::erase(sitting_out, fd);
  std::erase(hung_once, fd);
}

void wait_want_output(int fd, bool want) {
  if (Watch* w = find_watch(fd)) w->want_output = want;
}

void wait_wake() {
  wake_pending = 1;
  int saved_errno = errno;
  if (wake_pipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &b, 1);  // a full pipe is awake already
  }
  errno = saved_errno;
}

bool wait_for_events(std::int64_t deadline_ms) {
  open_wake_pipe();
  if (wake_pending) {
    wake_pending = 0;
    drain_wake_pipe();
    return true;
  }

  std::vector<pollfd> offered;
  Console& con = console();
  const int key_fd = con.input_fd();
  if (key_fd >= 0) offered.push_back(pollfd{key_fd, static_cast<short>(POLLIN | POLLRDHUP), 0});
  serial_poll_fds(offered);
  for (const Watch& w : watches)
    offered.push_back(pollfd{w.fd, static_cast<short>(POLLIN | POLLRDHUP | (w.want_output ? POLLOUT : 0)), 0});
  forget_unoffered(offered);
  std::vector<pollfd> fds;
  for (const pollfd& p : offered)
    if (!contains(sitting_out, p.fd)) fds.push_back(p);
  if (wake_pipe[0] >= 0) fds.push_back(pollfd{wake_pipe[0], POLLIN, 0});

  // Timeouts are in whole milliseconds; rounding up keeps a deadline from
  // being polled for again and again in the millisecond before it.
  std::int64_t left = deadline_ms - monotonic_ms();
  if (left < 0) left = 0;
  if (left > 3'600'000) left = 3'600'000;
  int n = ::poll(fds.data(), fds.size(), static_cast<int>(left));
  if (n < 0) return errno == EINTR;  // a signal: let the door look at its flags
  if (n == 0) return false;

  wake_pending = 0;
  std::vector<int> ready_watches;
  bool keys = false;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    if (p.fd == wake_pipe[0]) {
      drain_wake_pipe();
      continue;
    }
    if (p.fd == key_fd) keys = true;
    if (find_watch(p.fd) != nullptr) ready_watches.push_back(p.fd);
    if (p.revents & hang_up_events) {
      if (contains(hung_once, p.fd))
        sitting_out.push_back(p.fd);
      else
        hung_once.push_back(p.fd);
    } else {
      std::erase(hung_once, p.fd);
    }
  }
  if (keys) con.read_input();
  // Looked up again for each: a callback may unwatch another descriptor.
  for (int fd : ready_watches)
    if (Watch* w = find_watch(fd)) w->ready(w->context);
  return true;
}

void wait_reset() {
  watches.clear();
  hung_once.clear();
  sitting_out.clear();
  wake_pending = 0;
  drain_wake_pipe();
}

}  // namespace machine
