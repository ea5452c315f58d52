// Which console is behind the page and the keyboard, and the page dump.
#include "machine/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "machine/console_socket.h"
#include "machine/process.h"
#include "machine/terminal.h"

namespace machine {

namespace {

int bells = 0;

// No sysop terminal: the page exists and is drawn only for the consoles
// attached on the socket, whose typist's keys are the only ones to arrive.
class HeadlessConsole : public Console {
 public:
  bool interactive() const override { return false; }
  int input_fd() const override { return -1; }
  void read_input() override { console_socket_read(); }
  void present(const VideoPage& page) override { console_socket_present(page); }
  void bell() override {
    ++bells;
    console_socket_bell();
  }
  void suspend() override {}
  void resume() override {}
  void restore() override {}
};

std::unique_ptr<Console> current;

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

}  // namespace

void console_start(bool caller_on_stdio) {
  std::unique_ptr<Console> terminal;
  if (!caller_on_stdio) terminal = make_terminal_console(STDIN_FILENO, STDOUT_FILENO);
  bool headless = !terminal;
  console_install(terminal ? std::move(terminal) : make_headless_console());
  if (headless) console_socket_enable();
}

void console_install(std::unique_ptr<Console> console) {
  if (current) current->restore();
  current = std::move(console);
  bells = 0;
}

Console& console() {
  if (!current) current = make_headless_console();
  return *current;
}

void console_stop() {
  console_socket_close();
  write_screen_dump();
  console().restore();
}

std::unique_ptr<Console> make_headless_console() { return std::make_unique<HeadlessConsole>(); }

int console_bell_count() { return bells; }

}  // namespace machine
