// Lines over inherited descriptors: "fd:N" (usually a connected socket) and
// "stdio". Carrier is "the connection is open"; dropping DTR hangs up.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "machine/core/clock.h"
#include "machine/line/serial.h"
#include "machine/line/serial_parts.h"
#include "machine/net/remote_address.h"
#include "machine/net/tcp_connect.h"

namespace machine {

namespace {

bool is_socket(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

bool is_fifo(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// A caller who has shut down only its sending side (the end of a script
// piped into telnet or nc) is still there to read: the door goes on while it
// has something to send and hangs up once it has read every byte and sent
// nothing for this long, which is when it waits for input that cannot come.
constexpr std::int64_t kHalfClosedQuietMs = 2000;
// How long the answer to the probe at the end of input may take: a round
// trip on any line a caller is likely to be on.
constexpr int kEndProbeAnswerMs = 250;

// One descriptor's kind and the flags it had before we set O_NONBLOCK.
struct Endpoint {
  int fd = -1;
  bool socket = false;
  bool fifo = false;
  int saved_flags = -1;

  void take(int which) {
    fd = which;
    socket = is_socket(fd);
    fifo = !socket && is_fifo(fd);
    saved_flags = fcntl(fd, F_GETFL);
    if (saved_flags >= 0) fcntl(fd, F_SETFL, saved_flags | O_NONBLOCK);
  }
  // The descriptor is the host's: give its flags back, never close it.
  void give_back() const {
    if (saved_flags >= 0) fcntl(fd, F_SETFL, saved_flags);
  }
};

class DescriptorLine final : public Line {
 public:
  DescriptorLine(int in_fd, int out_fd, bool stdio, bool owned = false) : stdio_(stdio), owned_(owned) {
    in_.take(in_fd);
    if (out_fd != in_fd) out_.take(out_fd);
    // Output is gathered into lines already; a prompt must not then wait for
    // the caller's acknowledgement of the line before it (Nagle's rule).
    int on = 1;
    if (output().socket) ::setsockopt(output().fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    tty_saved_ = tty_make_raw(in_fd, false, &saved_termios_);
  }

  ~DescriptorLine() override {
    if (tty_saved_) tcsetattr(in_.fd, TCSANOW, &saved_termios_);
    in_.give_back();
    if (out_.fd >= 0) out_.give_back();
    if (owned_) ::close(in_.fd);
  }

  int read(std::uint8_t* buffer, int max) override {
    if (hung_up_ || max <= 0) return 0;
    check_due_ = true;
    if (drained_) return 0;
    bool stopped = false;
    bool end_of_input = false;
    int n = read_waiting(buffer, max, stopped, [&](std::uint8_t* to, std::size_t count) {
      long got = in_.socket ? ::recv(in_.fd, to, count, MSG_DONTWAIT) : ::read(in_.fd, to, count);
      end_of_input = got == 0;
      return got;
    });
    // End of input on a terminal is its hang-up; elsewhere the caller may
    // still be reading.
    if (stopped && end_of_input && !tty_saved_)
      input_ended(true);
    else if (stopped)
      peer_gone_ = true;
    return n;
  }

  int write(const std::uint8_t* bytes, int count) override {
    if (hung_up_ || peer_gone_) return 0;
    const Endpoint& out = output();
    int taken = write_what_fits(bytes, count, peer_gone_, [&out](const std::uint8_t* from, std::size_t n) {
      if (out.socket) return ::send(out.fd, from, n, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (out.fifo) return write_without_sigpipe(out.fd, from, n);
      return ::write(out.fd, from, n);
    });
    if (taken < count) check_due_ = true;
    if (taken > 0) last_sent_ms_ = clock_ms();
    return taken;
  }

  // Asked for every byte the driver sends, so the answer comes from what
  // reads and writes found; the descriptor is looked at again only after a
  // read (each wait makes one) or a write that was refused.
  bool carrier() override {
    if (hung_up_ || peer_gone_) return false;
    if (check_due_) {
      check_due_ = false;
      pollfd fds[2] = {{in_.fd, static_cast<short>(POLLIN | POLLRDHUP), 0}, {out_.fd, 0, 0}};
      const nfds_t count = out_.fd >= 0 ? 2 : 1;
      if (::poll(fds, count, 0) > 0) {
        constexpr short kGone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
        // A socket shut for reading only, or a pipe or file at its end: the
        // input has ended, the caller may still read.
        const short input_end = in_.socket ? POLLRDHUP : tty_saved_ ? 0 : POLLHUP | POLLRDHUP;
        constexpr short kBroken = POLLHUP | POLLERR | POLLNVAL;
        if ((count == 2 && (fds[1].revents & kGone)) || (in_.socket && (fds[0].revents & kBroken))) {
          peer_gone_ = true;
        } else if (fds[0].revents & input_end) {
          input_ended(false);
        } else if (fds[0].revents & kGone) {
          peer_gone_ = true;
        } else if ((fds[0].revents & POLLIN) && in_.socket) {
          std::uint8_t b;
          if (::recv(in_.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0) input_ended(false);
        }
      }
    }
    if (drained_ && clock_ms() - std::max(last_sent_ms_, ended_ms_) >= kHalfClosedQuietMs) peer_gone_ = true;
    return !peer_gone_;
  }

  bool cts() override { return true; }

  void set_dtr(bool on) override {
    if (on || hung_up_) return;  // a connection once closed cannot be dialled again
    hung_up_ = true;
    if (in_.socket) ::shutdown(in_.fd, SHUT_RDWR);
    if (out_.fd >= 0 && out_.socket) ::shutdown(out_.fd, SHUT_RDWR);
  }

  void set_rts(bool) override {}

  // A hung-up or ended descriptor polls ready for ever; it has nothing more to say.
  int poll_fd() const override { return hung_up_ || peer_gone_ || drained_ ? -1 : in_.fd; }
  int write_fd() const override { return hung_up_ || peer_gone_ ? -1 : output().fd; }

  bool uses_stdio() const override { return stdio_; }

  void set_end_probe(std::string_view bytes) override { end_probe_ = bytes; }

 private:
  const Endpoint& output() const { return out_.fd >= 0 ? out_ : in_; }

  // The caller sends no more; `all_read` once a read has found the end, so
  // nothing the caller sent before it is left unread.
  void input_ended(bool all_read) {
    if (ended_ms_ < 0) {
      ended_ms_ = clock_ms();
      if (in_.socket) probe_after_end();
    }
    if (all_read) drained_ = true;
  }

  // A caller who closed the connection answers a write with a reset; one who
  // only shut its sending side takes it. Written once, the answer awaited
  // for about a round trip, so a hang-up is not mistaken for a half-close.
  void probe_after_end() {
    const Endpoint& out = output();
    if (!out.socket || end_probe_.empty()) return;
    if (::send(out.fd, end_probe_.data(), end_probe_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) peer_gone_ = true;
      return;
    }
    pollfd p{out.fd, 0, 0};
    int ready = 0;
    do ready = ::poll(&p, 1, kEndProbeAnswerMs);
    while (ready < 0 && errno == EINTR);
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP))) peer_gone_ = true;
  }

  Endpoint in_;
  Endpoint out_;
  bool stdio_;
  bool owned_;  // the door made this connection and closes it
  bool tty_saved_ = false;
  termios saved_termios_{};
  bool hung_up_ = false;        // we dropped DTR
  bool peer_gone_ = false;      // the caller closed or the connection broke
  bool check_due_ = true;       // carrier() looks at the descriptor next time
  std::int64_t ended_ms_ = -1;  // when the caller's input ended
  bool drained_ = false;        // ... and every byte before it was read
  std::int64_t last_sent_ms_ = -1;
  // A NUL shows on no terminal.
  std::string end_probe_ = std::string(1, '\0');
};

bool descriptor_open(int fd) { return fcntl(fd, F_GETFL) >= 0; }

}  // namespace

std::unique_ptr<Line> line_open_descriptor(int fd, std::string* error) {
  if (fd < 0 || !descriptor_open(fd)) {
    if (error != nullptr) *error = "descriptor " + std::to_string(fd) + " is not open";
    return nullptr;
  }
  return std::make_unique<DescriptorLine>(fd, fd, fd <= STDOUT_FILENO);
}

std::unique_ptr<Line> line_open_handover(std::string_view address, std::string* error) {
  auto fail = [error](std::string why) -> std::unique_ptr<Line> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size())
    return fail("\"" + std::string(address) + "\" is not HOST:PORT");
  std::string host(address.substr(0, colon));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port(address.substr(colon + 1));
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535)
    return fail("\"" + port + "\" is not a port number");
  std::vector<RemoteAddress> found;
  const int port_number = std::stoi(port);
  if (!remote_numeric(host, port_number, found)) {
    std::string lookup_failed = remote_lookup(host, port_number, found);
    if (!lookup_failed.empty()) return fail(lookup_failed);
  }
  // The host waits for us already; a few seconds is plenty.
  std::string why;
  const int fd = tcp_connect_waiting(found, 5000, why);
  if (fd < 0) return fail("cannot connect to " + std::string(address) + ": " + why);
  return std::make_unique<DescriptorLine>(fd, fd, false, true);
}

std::unique_ptr<Line> line_open_stdio(std::string* error) {
  if (!descriptor_open(STDIN_FILENO) || !descriptor_open(STDOUT_FILENO)) {
    if (error != nullptr) *error = "standard input or output is not open";
    return nullptr;
  }
  return std::make_unique<DescriptorLine>(STDIN_FILENO, STDOUT_FILENO, true);
}

}  // namespace machine
