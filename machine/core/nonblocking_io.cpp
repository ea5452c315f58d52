/*
 * Writes with SIGPIPE blocked in the calling thread, so a reader gone away shows only as EPIPE.
 */
#include "machine/core/nonblocking_io.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>

namespace machine {

long write_without_sigpipe(int fd, const void* bytes, std::size_t count) {
  sigset_t pipe_set;
  sigset_t old_mask;
  sigset_t pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  sigpending(&pending);
  // A SIGPIPE pending before the write is not ours to take back.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  long n = ::write(fd, bytes, count);
  const int saved_errno = errno;
  if (n < 0 && saved_errno == EPIPE && !was_pending) {
    timespec zero{0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);  // take back the signal this write raised
  }
  // Must follow the take-back, or unblocking would deliver the signal.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved_errno;
  return n;
}

}  // namespace machine
