// The real sysop terminal. Everything it sends is of the renderer's making;
// the terminal is put back on every way out, signals included.
#include "machine/term/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/core/clock.h"
#include "machine/core/environment.h"
#include "machine/core/signals.h"
#include "machine/core/wait.h"
#include "machine/pc/keyboard.h"
#include "machine/term/key_decoder.h"
#include "machine/term/terminal_render.h"

namespace machine {

namespace {

// Alternate screen, no autowrap (a glyph in the last column never scrolls),
// and Alt sent as ESC in xterm (its setting saved first).
constexpr char kEnter[] = "\033[?1049h\033[?7l\033[?1036s\033[?1036h";
constexpr char kLeave[] = "\033[0m\033[?1036r\033[?7h\033[?25h\033[?1049l";

// Between waits the terminal is looked at for keys at most this often: the
// door asks between every piece of output, and each look is a system call.
constexpr std::int64_t kKeyLookMs = 10;

// Bytes of one unfinished sequence are kept; a terminal sends nothing longer.
constexpr std::size_t kMaxPendingInput = 64;

// State the signal handlers need; they touch nothing else.
int signal_in_fd = -1;
int signal_out_fd = -1;
termios signal_saved{};
termios signal_raw{};
volatile sig_atomic_t taken = 0;    // the terminal is in our modes
volatile sig_atomic_t resized = 0;  // SIGWINCH seen
volatile sig_atomic_t redraw = 0;   // contents may have been lost (stop and continue)
volatile sig_atomic_t stopped = 0;  // given back for a SIGTSTP

constexpr int kExitSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
pid_t owner_pid = 0;

void write_raw(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: the modes and screen the terminal was found in.
void give_back() {
  if (!taken) return;
  taken = 0;
  write_raw(signal_out_fd, kLeave, sizeof kLeave - 1);
  ::tcsetattr(signal_in_fd, TCSADRAIN, &signal_saved);
}

void take() {
  ::tcsetattr(signal_in_fd, TCSADRAIN, &signal_raw);
  write_raw(signal_out_fd, kEnter, sizeof kEnter - 1);
  taken = 1;
}

// Puts the terminal back, then lets the signal do what it did before us.
void on_exit_signal(int sig) {
  int saved_errno = errno;
  give_back();
  signal_give_back(sig, SignalOwner::terminal);
  ::raise(sig);  // blocked until this handler returns
  errno = saved_errno;
}

void on_other_signal(int sig) {
  int saved_errno = errno;
  if (sig == SIGWINCH) {
    resized = 1;
  } else if (sig == SIGTSTP) {
    // Stopped from outside: hand the terminal back while we are stopped.
    if (taken) {
      give_back();
      stopped = 1;
    }
    signal_take(SIGTSTP, SignalOwner::terminal, SIG_DFL);
    ::raise(SIGTSTP);  // stops us once this handler returns
  } else if (sig == SIGCONT) {
    if (signal_use(SIGTSTP).owner == SignalOwner::terminal)
      signal_take(SIGTSTP, SignalOwner::terminal, on_other_signal);
    if (stopped) {
      stopped = 0;
      take();
    }
    redraw = 1;  // the screen may have been cleared while we were stopped
  }
  wait_wake();  // redrawn now, not at the next timed duty
  errno = saved_errno;
}

// The door's own uses of a signal (a hang-up as lost carrier) win: those
// are left alone here.
void install_handlers() {
  for (int sig : kExitSignals) signal_take(sig, SignalOwner::terminal, on_exit_signal);
  for (int sig : kOtherSignals) signal_take(sig, SignalOwner::terminal, on_other_signal);
}

void remove_handlers() {
  for (int sig : kExitSignals) signal_give_back(sig, SignalOwner::terminal);
  for (int sig : kOtherSignals) signal_give_back(sig, SignalOwner::terminal);
}

// A program ending through exit() rather than main's return: not in a child
// that was forked to run another program.
void at_exit() {
  if (::getpid() == owner_pid) give_back();
}

class TerminalConsole : public Console {
 public:
  TerminalConsole(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

  bool start() {
    termios saved{};
    if (::tcgetattr(in_fd_, &saved) != 0) return false;
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;  // reads never wait
    raw.c_cc[VTIME] = 0;
    signal_in_fd = in_fd_;
    signal_out_fd = out_fd_;
    signal_saved = saved;
    signal_raw = raw;
    owner_pid = ::getpid();
    static bool at_exit_registered = false;
    if (!at_exit_registered) at_exit_registered = std::atexit(at_exit) == 0;
    install_handlers();
    take();
    read_size();
    const TerminalAbilities abilities =
        terminal_abilities(env_get("TERM"), !env_get("TMUX").empty(), !env_get("STY").empty());
    screen_.erase_fills = abilities.erase_fills;
    screen_.erase_cells = abilities.erase_cells;
    screen_.repeat_glyph = abilities.repeat_glyph;
    return true;
  }

  ~TerminalConsole() override { restore(); }

  bool interactive() const override { return !lost_; }
  int input_fd() const override { return lost_ || suspended_ ? -1 : in_fd_; }

  void read_input() override {
    if (lost_ || suspended_) return;
    std::int64_t now = monotonic_ms();
    if (now - last_look_ms_ < kKeyLookMs) {
      if (!pending_.empty()) decode(now - last_input_ms_ >= kEscPauseMs);
      return;
    }
    read_ready_input();
  }

  void read_ready_input() override {
    if (lost_ || suspended_) return;
    last_look_ms_ = monotonic_ms();
    catch_up();
    for (;;) {
      pollfd p{in_fd_, POLLIN, 0};
      int n = ::poll(&p, 1, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (p.revents & (POLLERR | POLLNVAL)) {
        lose();
        break;
      }
      char bytes[256];
      ssize_t got = ::read(in_fd_, bytes, sizeof bytes);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {  // ready but empty: the terminal has gone
        lose();
        break;
      }
      last_input_ms_ = monotonic_ms();
      pending_.append(bytes, static_cast<std::size_t>(got));
      decode(false);
    }
    decode(monotonic_ms() - last_input_ms_ >= kEscPauseMs);
  }

  int input_due_ms() const override {
    if (lost_ || suspended_ || pending_.empty()) return -1;
    std::int64_t left = last_input_ms_ + kEscPauseMs - monotonic_ms();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  void present(const VideoPage& page) override {
    if (lost_ || suspended_) return;
    catch_up();
    out_.clear();
    terminal_render(screen_, page, out_);
    send(out_);
  }

  void bell() override {
    if (!lost_ && !suspended_) send("\a");
  }

  void suspend() override {
    if (suspended_ || lost_) return;
    give_back();
    suspended_ = true;
  }

  void resume() override {
    if (!suspended_) return;
    suspended_ = false;
    if (lost_) return;
    take();
    pending_.clear();
    read_size();
    screen_.known = false;
    present(video_page());
  }

  void restore() override {
    if (restored_) return;
    restored_ = true;
    give_back();
    remove_handlers();
    lost_ = true;
  }

 private:
  // Takes in what a signal reported: a new size, or a screen that was lost.
  void catch_up() {
    if (resized) {
      resized = 0;
      read_size();
      redraw = 1;
    }
    if (redraw) {
      redraw = 0;
      screen_.known = false;
      out_.clear();
      terminal_render(screen_, video_page(), out_);
      send(out_);
    }
  }

  void read_size() {
    winsize size{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      screen_.rows = size.ws_row;
      screen_.columns = size.ws_col;
    } else {
      screen_.rows = kScreenRows;
      screen_.columns = kScreenColumns;
    }
  }

  // Turns the bytes received so far into keys; an unfinished sequence waits
  // for more bytes or, once the pause has passed, reads as ESC and the rest.
  void decode(bool esc_timed_out) {
    std::size_t used = 0;
    std::string_view bytes(pending_);
    while (used < bytes.size()) {
      Decoded d = decode_key(bytes.substr(used), esc_timed_out);
      if (d.result == DecodeResult::partial) {
        if (bytes.size() - used <= kMaxPendingInput) break;
        d = decode_key(bytes.substr(used), true);
      }
      if (d.result == DecodeResult::complete) keyboard_push(d.key);
      used += d.consumed > 0 ? d.consumed : 1;
    }
    pending_.erase(0, used);
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{out_fd_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) > 0) continue;
      }
      if (n <= 0) {
        lose();
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // The terminal went away (hung up, closed): from now on the console is
  // headless; its modes cannot be put back on a terminal that is gone.
  void lose() {
    lost_ = true;
    pending_.clear();
  }

  int in_fd_;
  int out_fd_;
  TerminalScreen screen_;
  std::string out_;
  std::string pending_;
  std::int64_t last_input_ms_ = 0;
  std::int64_t last_look_ms_ = -kKeyLookMs;  // when the terminal was last looked at for keys
  bool suspended_ = false;
  bool lost_ = false;
  bool restored_ = false;
};

}  // namespace

std::unique_ptr<Console> make_terminal_console(int in_fd, int out_fd) {
  if (!::isatty(in_fd) || !::isatty(out_fd)) return nullptr;
  auto console = std::make_unique<TerminalConsole>(in_fd, out_fd);
  if (!console->start()) return nullptr;
  return console;
}

}  // namespace machine
