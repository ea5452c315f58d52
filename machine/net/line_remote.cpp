// The outgoing telnet line to a board.
#include "machine/net/line_remote.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "machine/core/clock.h"
#include "machine/net/tcp_connect.h"

namespace machine {

namespace {
// A board that reads nothing while the caller types is not given more than
// this much to hold for it. Answers are not held as bytes at all: they are
// flags in the telnet state, put into words only once the board has read
// all it was sent, so a board that asks without reading costs nothing.
constexpr std::size_t kOwedRefusedPast = 65536;
}  // namespace

RemoteLine::RemoteLine(std::vector<RemoteAddress> addresses, TelnetClientState telnet)
    : addresses_(std::move(addresses)), telnet_(std::move(telnet)) {
  why_ = "no address to connect to";
  try_next();
}

RemoteLine::~RemoteLine() {
  for (int fd : attempts_) ::close(fd);
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t RemoteLine::next_attempt_ms() const {
  return state_ == State::connecting && next_ < addresses_.size() ? next_start_ms_ : -1;
}

// Starts the next address that can be started; closed when none is left
// and no attempt is under way.
void RemoteLine::try_next() {
  while (next_ < addresses_.size()) {
    const RemoteAddress& a = addresses_[next_++];
    int fd = -1;
    int error = 0;
    switch (tcp_start(a, fd, error)) {
      case TcpStart::connected: take_connection(fd); return;
      case TcpStart::in_progress:
        attempts_.push_back(fd);
        next_start_ms_ = monotonic_ms() + kAttemptDelayMs;
        return;
      case TcpStart::failed: why_ = std::strerror(error); break;
    }
  }
  if (attempts_.empty()) state_ = State::closed;
}

void RemoteLine::take_connection(int fd) {
  for (int other : attempts_)
    if (other != fd) ::close(other);
  attempts_.clear();
  fd_ = fd;
  tcp_no_delay(fd_);
  state_ = State::open;
  why_.clear();
}

void RemoteLine::step() {
  if (state_ == State::open) {
    send_owed();
    return;
  }
  if (state_ != State::connecting) return;
  std::vector<pollfd> polled;
  for (int fd : attempts_) polled.push_back({fd, POLLOUT, 0});
  if (!polled.empty() && ::poll(polled.data(), polled.size(), 0) > 0) {
    for (const pollfd& p : polled) {
      if (p.revents == 0) continue;
      const int err = tcp_result(p.fd);
      if (err == 0) {
        take_connection(p.fd);
        return;
      }
      why_ = std::strerror(err);
      ::close(p.fd);
      std::erase(attempts_, p.fd);
    }
  }
  // A failed attempt gives its turn to the next at once; one without an
  // answer keeps on beside it.
  if (attempts_.empty() || monotonic_ms() >= next_start_ms_) try_next();
}

void RemoteLine::close_with(std::string why) {
  if (state_ == State::closed) return;
  state_ = State::closed;
  why_ = std::move(why);
  for (int fd : attempts_) ::close(fd);
  attempts_.clear();
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void RemoteLine::set_dtr(bool on) {
  if (!on) close_with(why_);
}

void RemoteLine::send_owed() {
  if (owed_.empty()) telnet_client_answers(telnet_, owed_);
  while (!owed_.empty() && state_ == State::open) {
    long n = ::send(fd_, owed_.data(), owed_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      owed_.erase(0, static_cast<std::size_t>(n));
      if (owed_.empty()) telnet_client_answers(telnet_, owed_);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    close_with(n < 0 && errno != ECONNRESET && errno != EPIPE ? std::strerror(errno) : "");
  }
}

int RemoteLine::read(std::uint8_t* buffer, int max) {
  if (state_ != State::open || max <= 0) return 0;
  long got = ::recv(fd_, buffer, static_cast<std::size_t>(max), MSG_DONTWAIT);
  if (got == 0) {
    close_with("");  // the board hung up
    return 0;
  }
  if (got < 0) {
    // A board that hangs up with our last bytes unread resets the
    // connection: it hung up all the same.
    if (errno == ECONNRESET)
      close_with("");
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      close_with(std::strerror(errno));
    return 0;
  }
  int n = telnet_client_input(telnet_, buffer, static_cast<int>(got), buffer);
  send_owed();
  return n;
}

int RemoteLine::write(const std::uint8_t* bytes, int count) {
  if (state_ != State::open || count <= 0) return 0;
  send_owed();
  if (owed_.size() >= kOwedRefusedPast) return 0;
  owed_ += telnet_client_output(telnet_, bytes, count);
  send_owed();
  return count;
}

}  // namespace machine
