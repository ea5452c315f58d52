// The one wait of the program: how long the door may sleep, and everything
// it reads in one poll().
#include "machine/core/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/core/clock.h"

namespace machine {

namespace {

struct Watch {
  int fd;
  WaitReady ready;
  void* context;
  bool want_output;
};

// The registered clients, in the order they came (function-local: clients
// register while the program's constants are initialised). Each wait goes
// over a copy, so a hook may register another.
std::vector<WaitClient>& clients() {
  static std::vector<WaitClient> registered;
  return registered;
}

// The wake-up pipe: wait_wake writes a byte, the wait drains it. The flag
// covers a wake before the pipe exists or between a check and the poll().
int wake_pipe[2] = {-1, -1};
std::atomic<bool> wake_pending = false;
static_assert(std::atomic<bool>::is_always_lock_free, "wait_wake runs in signal handlers");

// A descriptor that has hung up (a gone caller, a closed terminal) polls ready
// for ever. One that reports a hang-up in two waits running, and is still
// offered, sits out until it is no longer offered: a dead line cannot turn
// waiting into spinning.
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;

// The descriptors watched, and those that hung up. The wake pipe stays open
// for the process, and its flag stays an atomic of its own.
struct Watching {
  std::vector<Watch> watches;
  std::vector<int> hung_once;
  std::vector<int> sitting_out;
};
Watching watching;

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
  for (Watch& w : watching.watches)
    if (w.fd == fd) return &w;
  return nullptr;
}

// Drops from the sit-out lists what is no longer offered (closed, replaced).
void forget_unoffered(const std::vector<pollfd>& offered) {
  auto gone = [&offered](int fd) {
    return std::none_of(offered.begin(), offered.end(), [fd](const pollfd& p) { return p.fd == fd; });
  };
  std::erase_if(watching.sitting_out, gone);
  std::erase_if(watching.hung_once, gone);
}

// Milliseconds to the next whole second of the local clock, where the
// door's timed duties fall (its idle clock, time limit and keyboard time-out
// all count whole seconds).
std::int64_t ms_to_next_second() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return 1000 - ts.tv_nsec / 1'000'000;
}

std::int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void run_after_hooks() {
  const std::vector<WaitClient> now = clients();
  for (const WaitClient& c : now)
    if (c.after != nullptr) c.after();
}

void test_wait(int ms) {
  const std::int64_t target = clock_test_elapsed_ms() + (ms > 0 ? ms : 0);
  while (clock_run_due_action(target)) {
  }
  clock_advance_ms(target - clock_test_elapsed_ms());
  run_after_hooks();
}

// Each client first does what goes before a sleep (output goes out, the
// caller's gathered line and the sysop's frame, so both see what the door
// waits on) and bounds the sleep; the next scheduled action bounds it too.
// A client that has just taken in something new (the answer to the prompt
// it has just sent, say) bounds it to nothing: the poll() only looks round,
// or the door would sit on that answer until the deadline.
void real_wait(std::int64_t deadline) {
  const std::vector<WaitClient> now = clients();
  for (const WaitClient& c : now) {
    if (c.before == nullptr) continue;
    int most = c.before();
    if (most >= 0) deadline = std::min(deadline, monotonic_ms() + most);
  }
  std::int64_t next = 0;
  if (clock_next_action(&next)) deadline = std::min(deadline, next);
  wait_for_events(deadline);
  run_after_hooks();
  while (clock_run_due_action(monotonic_ms())) {
  }
}

}  // namespace

void machine_yield(int ms) {
  if (clock_is_test())
    test_wait(ms);
  else
    real_wait(monotonic_ms() + (ms > 0 ? ms : 0));
}

void machine_idle(int most_ms) {
  if (clock_is_test()) {
    test_wait(kTestSliceMs);
    return;
  }
  std::int64_t span = ms_to_next_second();
  if (most_ms >= 0 && most_ms < span) span = most_ms;
  real_wait(monotonic_ms() + span);
}

bool wait_add_client(const WaitClient& client) {
  clients().push_back(client);
  return true;
}

void wait_watch_fd(int fd, WaitReady ready, void* context) {
  if (fd < 0 || ready == nullptr) return;
  if (Watch* w = find_watch(fd)) {
    w->ready = ready;
    w->context = context;
    return;
  }
  watching.watches.push_back(Watch{fd, ready, context, false});
}

void wait_unwatch_fd(int fd) {
  std::erase_if(watching.watches, [fd](const Watch& w) { return w.fd == fd; });
  std::erase(watching.sitting_out, fd);
  std::erase(watching.hung_once, fd);
}

void wait_want_output(int fd, bool want) {
  if (Watch* w = find_watch(fd)) w->want_output = want;
}

void wait_wake() {
  wake_pending = true;
  int saved_errno = errno;
  if (wake_pipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &b, 1);  // a full pipe is awake already
  }
  errno = saved_errno;
}

int wait_timeout_ms(std::int64_t deadline_ms, std::int64_t now_ns) {
  constexpr std::int64_t kNsPerMs = 1'000'000;
  constexpr std::int64_t kLongestMs = 3'600'000;
  const std::int64_t left_ns = deadline_ms * kNsPerMs - now_ns;
  if (left_ns <= 0) return 0;
  return static_cast<int>(std::min((left_ns + kNsPerMs - 1) / kNsPerMs, kLongestMs));
}

bool wait_for_events(std::int64_t deadline_ms) {
  open_wake_pipe();
  if (wake_pending.exchange(false)) {
    drain_wake_pipe();
    return true;
  }

  // Each offered descriptor with the client that offered it (-1: a watch).
  std::vector<pollfd> offered;
  std::vector<int> offered_by;
  const std::vector<WaitClient> now = clients();
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i].offer == nullptr) continue;
    now[i].offer(offered);
    offered_by.resize(offered.size(), static_cast<int>(i));
  }
  for (const Watch& w : watching.watches)
    offered.push_back(pollfd{w.fd, static_cast<short>(POLLIN | POLLRDHUP | (w.want_output ? POLLOUT : 0)), 0});
  offered_by.resize(offered.size(), -1);
  forget_unoffered(offered);
  std::vector<pollfd> fds;
  std::vector<int> fds_by;
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (contains(watching.sitting_out, offered[i].fd)) continue;
    fds.push_back(offered[i]);
    fds_by.push_back(offered_by[i]);
  }
  if (wake_pipe[0] >= 0) {
    fds.push_back(pollfd{wake_pipe[0], POLLIN, 0});
    fds_by.push_back(-1);
  }

  int n = ::poll(fds.data(), fds.size(), wait_timeout_ms(deadline_ms, monotonic_ns()));
  if (n < 0) {
    if (errno == EINTR) return true;  // a signal: let the door look at its flags
    // Out of memory or a descriptor list the kernel refuses: no later wait
    // can do better, and taking this for a deadline would spin.
    std::fprintf(stderr, "ringdoor: the wait failed: poll: %s\n", std::strerror(errno));
    std::abort();
  }
  if (n == 0) return false;

  wake_pending = false;
  std::vector<pollfd> ready_clients;
  std::vector<int> ready_clients_by;
  std::vector<int> ready_watches;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    const pollfd& p = fds[i];
    if (p.revents == 0) continue;
    if (p.fd == wake_pipe[0]) {
      drain_wake_pipe();
      continue;
    }
    if (fds_by[i] >= 0) {
      ready_clients.push_back(p);
      ready_clients_by.push_back(fds_by[i]);
    } else if (find_watch(p.fd) != nullptr) {
      ready_watches.push_back(p.fd);
    }
    if (p.revents & kHangUpEvents) {
      if (contains(watching.hung_once, p.fd))
        watching.sitting_out.push_back(p.fd);
      else
        watching.hung_once.push_back(p.fd);
    } else {
      std::erase(watching.hung_once, p.fd);
    }
  }
  for (std::size_t i = 0; i < ready_clients.size(); ++i) {
    const WaitClient& c = now[static_cast<std::size_t>(ready_clients_by[i])];
    if (c.ready != nullptr) c.ready(ready_clients[i]);
  }
  // Looked up again for each: a callback may unwatch another descriptor.
  for (int fd : ready_watches)
    if (Watch* w = find_watch(fd)) w->ready(w->context);
  return true;
}

void wait_reset() {
  watching = {};
  wake_pending = false;
  drain_wake_pipe();
}

}  // namespace machine
