/*
 * Opens non-blocking TCP connections and reports how they end. tcp_start begins one; while it is
 * in progress the caller owns the descriptor, polls it for writability and asks tcp_result for the
 * outcome. tcp_connect_waiting runs that sequence itself, one address after another.
 */
#include "machine/net/tcp_connect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace machine {

TcpStart tcp_start(const RemoteAddress& address, int& fd, int& error) {
  fd = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return TcpStart::failed;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0)
    return TcpStart::connected;
  if (errno == EINPROGRESS) return TcpStart::in_progress;
  // Saved before close, which may overwrite errno.
  error = errno;
  ::close(fd);
  fd = -1;
  return TcpStart::failed;
}

int tcp_result(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a second call would return 0 even for a failed attempt.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

void tcp_no_delay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int tcp_connect_waiting(const std::vector<RemoteAddress>& addresses, int wait_ms, std::string& why) {
  why = "no address";
  // Each address gets its own wait_ms: three silent ones at 1000 take about three seconds.
  for (const RemoteAddress& a : addresses) {
    int fd = -1;
    int error = 0;
    TcpStart started = tcp_start(a, fd, error);
    if (started == TcpStart::in_progress) {
      pollfd p{fd, POLLOUT, 0};
      int ready = 0;
      do ready = ::poll(&p, 1, wait_ms);
      while (ready < 0 && errno == EINTR);
      error = ready > 0 ? tcp_result(fd) : ETIMEDOUT;
      if (error == 0) {
        started = TcpStart::connected;
      } else {
        ::close(fd);
        started = TcpStart::failed;
      }
    }
    if (started == TcpStart::connected) return fd;
    why = std::strerror(error);
  }
  return -1;
}

}  // namespace machine
