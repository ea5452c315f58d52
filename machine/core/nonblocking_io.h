// Reads and writes on non-blocking descriptors, written once for every
// line, socket and viewer: "try again" is not a failure, EINTR is retried,
// and anything else means the other end is gone.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace machine {

// What a non-blocking descriptor has for us now, through `read_once`
// (buffer, max) -> bytes or -1 with errno: 0 when nothing waits. End of file
// or a failure other than "try again" sets `gone`.
template <class ReadOnce>
int read_waiting(std::uint8_t* buffer, int max, bool& gone, ReadOnce read_once) {
  for (;;) {
    long n = read_once(buffer, static_cast<std::size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) gone = true;
    return 0;
  }
}

// As many of `bytes` as a non-blocking descriptor takes now, through
// `write_once` (bytes, count) -> written or -1 with errno. A failure other
// than "try again" sets `gone`.
template <class WriteOnce>
int write_what_fits(const std::uint8_t* bytes, int count, bool& gone, WriteOnce write_once) {
  int total = 0;
  while (total < count) {
    long n = write_once(bytes + total, static_cast<std::size_t>(count - total));
    if (n > 0) {
      total += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone = true;
    break;
  }
  return total;
}

// Sends from the front of `queue` what the socket `fd` takes now, without
// SIGPIPE. False when the peer is gone; what it did not take stays queued.
inline bool send_queued(int fd, std::string& queue) {
  bool gone = false;
  const int sent = write_what_fits(
      reinterpret_cast<const std::uint8_t*>(queue.data()), static_cast<int>(queue.size()), gone,
      [fd](const std::uint8_t* from, std::size_t n) { return ::send(fd, from, n, MSG_DONTWAIT | MSG_NOSIGNAL); });
  queue.erase(0, static_cast<std::size_t>(sent));
  return !gone;
}

// Appends all the socket `fd` has now to `into`. False at its end or when it
// failed.
inline bool receive_waiting(int fd, std::string& into) {
  std::uint8_t bytes[16384];
  for (;;) {
    bool gone = false;
    const int got = read_waiting(bytes, static_cast<int>(sizeof bytes), gone,
                                 [fd](std::uint8_t* to, std::size_t n) { return ::recv(fd, to, n, MSG_DONTWAIT); });
    if (got <= 0) return !gone;
    into.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(got));
  }
}

// write() that turns a reader gone away into EPIPE without SIGPIPE, for pipes.
long write_without_sigpipe(int fd, const void* bytes, std::size_t count);

}  // namespace machine
