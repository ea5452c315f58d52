// A serial device (/dev/ttyS0, /dev/ttyUSB0, ...): the path for real modems.
// Raw mode with the host's speed and framing; carrier and CTS from the modem
// lines, DTR and RTS driven through them.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "machine/line/serial.h"
#include "machine/line/serial_parts.h"

namespace machine {

namespace {

// How long a hang-up waits for queued output to reach the modem; a line held
// by flow control for longer loses the rest, as a dropped call would.
constexpr int kOutputWaitMs = 2000;

class DeviceLine final : public Line {
 public:
  DeviceLine(int fd, const termios& saved, bool stdio) : fd_(fd), saved_(saved), stdio_(stdio) {}

  ~DeviceLine() override {
    wait_for_output();
    tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
  }

  int read(std::uint8_t* buffer, int max) override {
    if (gone_ || max <= 0) return 0;
    // End of file or EIO: hung up.
    return read_waiting(buffer, max, gone_, [this](std::uint8_t* to, std::size_t n) { return ::read(fd_, to, n); });
  }

  int write(const std::uint8_t* bytes, int count) override {
    if (gone_) return 0;
    return write_what_fits(bytes, count, gone_,
                           [this](const std::uint8_t* from, std::size_t n) { return ::write(fd_, from, n); });
  }

  bool carrier() override {
    if (gone_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      gone_ = true;
      return false;
    }
    int bits = 0;
    // A line without modem control (a pseudo-terminal, a three-wire cable)
    // has its caller until it hangs up: the poll above, or the end of input
    // or an error on a read.
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CAR) != 0;
  }

  bool cts() override {
    int bits = 0;
    if (gone_ || ioctl(fd_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CTS) != 0;
  }

  void set_dtr(bool on) override {
    if (!on) wait_for_output();
    modem_bit(TIOCM_DTR, on);
  }

  void set_rts(bool on) override { modem_bit(TIOCM_RTS, on); }

  int poll_fd() const override { return gone_ ? -1 : fd_; }

  bool uses_stdio() const override { return stdio_; }

 private:
  void modem_bit(int bit, bool on) {
    if (!gone_) ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
  }

  // Lets what the terminal still holds leave before DTR drops or the line
  // closes; bounded, so a stuck line cannot hold the door.
  void wait_for_output() {
    for (int waited = 0; !gone_ && waited < kOutputWaitMs; waited += 10) {
      int queued = 0;
      if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
      timespec pause{0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }

  int fd_;
  termios saved_;
  bool stdio_;  // the terminal on standard input or output
  bool gone_ = false;
};

// The device is the terminal on standard input or output: a caller's tty
// handed over as a serial line (MBSE), which no sysop may have as well.
bool is_stdio_terminal(int fd) {
  struct stat mine {};
  if (::fstat(fd, &mine) != 0 || !S_ISCHR(mine.st_mode)) return false;
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat other {};
    if (::fstat(std_fd, &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == mine.st_rdev) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Line> line_open_device(std::string_view path, std::string* error) {
  const std::string name(path);
  int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = "cannot open " + name + ": " + std::strerror(errno);
    return nullptr;
  }
  termios saved{};
  if (!tty_make_raw(fd, true, &saved)) {
    if (error != nullptr) *error = name + " is not a serial device";
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DeviceLine>(fd, saved, is_stdio_terminal(fd));
}

}  // namespace machine
