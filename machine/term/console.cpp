// Which console is behind the page and the keyboard, and the page dump.
#include "machine/term/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/environment.h"
#include "machine/core/wait.h"
#include "machine/pc/keyboard.h"
#include "machine/term/console_socket.h"
#include "machine/term/terminal.h"

namespace machine {

namespace {

int bells = 0;

// No sysop terminal: nothing is drawn here (the consoles attached on the
// socket draw the frames), and only their typist's keys arrive.
class HeadlessConsole : public Console {
 public:
  bool interactive() const override { return false; }
  int input_fd() const override { return -1; }
  void read_input() override { console_socket_read(); }
  void present(const VideoPage&) override {}
  void bell() override {
    ++bells;
    console_socket_bell();
  }
  void suspend() override {}
  void resume() override {}
  void restore() override {}
};

std::unique_ptr<Console> current;

struct Listener {
  FrameListener listener;
  void* context;
};
std::vector<Listener> listeners;
bool frame_due = false;  // the page changed since the last frame
std::int64_t last_frame_ms = 0;
bool framed_yet = false;  // the first change after a console is installed goes out at once
bool deferred = false;    // console_defer ran and console_decide has not

// Writes the page as text to the file RINGDOOR_SCREEN_DUMP names.
void write_screen_dump() {
  std::string path = env_get("RINGDOOR_SCREEN_DUMP");
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = video_page_text();
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The sysop's terminal and the attached viewers see the frame the door waits
// on; a lone ESC's pause bounds the sleep; the terminal's keys wake it.
int before_wait() {
  console_present();
  return console().input_due_ms();
}
void offer_keys(std::vector<pollfd>& fds) {
  const int fd = console().input_fd();
  if (fd >= 0) fds.push_back(pollfd{fd, static_cast<short>(POLLIN | POLLRDHUP), 0});
}
void read_keys(const pollfd&) { console().read_ready_input(); }
[[maybe_unused]] const bool waits_for_keys = wait_add_client({before_wait, offer_keys, read_keys, nullptr});

// The keyboard's keys come from whichever console is installed.
void read_console_input() { console().read_input(); }
bool console_takes_keys() {
  Console& con = console();
  return con.interactive() && con.input_fd() >= 0;
}
[[maybe_unused]] const bool feeds_keyboard = (keyboard_set_source({read_console_input, console_takes_keys}), true);

// The page tells the console when it changed and when the bell sounds.
void ring_bell() { console().bell(); }
[[maybe_unused]] const bool draws_page = (video_set_listener({console_page_changed, ring_bell}), true);

}  // namespace

void console_start(bool caller_on_stdio) {
  std::unique_ptr<Console> terminal;
  if (!caller_on_stdio) terminal = make_terminal_console(STDIN_FILENO, STDOUT_FILENO);
  bool headless = !terminal;
  console_install(terminal ? std::move(terminal) : make_headless_console());
  if (headless) console_socket_enable();
}

void console_defer() {
  console_install(make_headless_console());
  deferred = true;
}

void console_decide(bool terminal_is_sysops) {
  if (!deferred) return;
  deferred = false;
  std::unique_ptr<Console> terminal;
  if (terminal_is_sysops) terminal = make_terminal_console(STDIN_FILENO, STDOUT_FILENO);
  if (!terminal) {
    console_socket_enable();
    return;
  }
  console_install(std::move(terminal));
  // What was drawn while nobody could see it goes out in the first frame.
  console_page_changed();
}

void console_install(std::unique_ptr<Console> console) {
  if (current) current->restore();
  current = std::move(console);
  bells = 0;
  frame_due = false;
  framed_yet = false;
}

// On the test clock every change is a frame, so what a test sees does not
// depend on the speed of the machine it runs on.
void console_page_changed() {
  frame_due = true;
  if (!framed_yet || clock_is_test() || monotonic_ms() - last_frame_ms >= kFrameIntervalMs) console_present();
}

void console_present() {
  if (!frame_due) return;
  frame_due = false;
  framed_yet = true;
  last_frame_ms = monotonic_ms();
  const VideoPage& page = video_page();
  console().present(page);
  // Over a copy, each looked up again: a listener may remove itself or another.
  std::vector<Listener> now = listeners;
  for (const Listener& l : now) {
    bool still = std::any_of(listeners.begin(), listeners.end(),
                             [&l](const Listener& x) { return x.listener == l.listener && x.context == l.context; });
    if (still) l.listener(page, l.context);
  }
}

void console_add_frame_listener(FrameListener listener, void* context) {
  if (listener == nullptr) return;
  for (const Listener& l : listeners)
    if (l.listener == listener && l.context == context) return;
  listeners.push_back(Listener{listener, context});
}

void console_remove_frame_listener(FrameListener listener, void* context) {
  std::erase_if(listeners, [&](const Listener& l) { return l.listener == listener && l.context == context; });
}

Console& console() {
  if (!current) current = make_headless_console();
  return *current;
}

void console_stop() {
  console_present();
  console_socket_close();
  write_screen_dump();
  console().restore();
}

std::unique_ptr<Console> make_headless_console() { return std::make_unique<HeadlessConsole>(); }

int console_bell_count() { return bells; }

}  // namespace machine
