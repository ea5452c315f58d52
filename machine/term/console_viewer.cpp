// The viewer: the door's pages drawn on this terminal by the same console and
// renderer the door uses on a terminal of its own, and the keys the terminal
// decodes sent to the door.
#include "machine/term/console_viewer.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "machine/core/clock.h"
#include "machine/core/nonblocking_io.h"
#include "machine/pc/keyboard.h"
#include "machine/term/console.h"
#include "machine/term/console_socket.h"
#include "machine/term/terminal.h"

namespace machine {

namespace {

// How long the banner stays up, and how long the door has to greet us.
constexpr int kBannerMs = 4000;
constexpr int kWatchingBannerMs = 2000;
constexpr int kGreetingMs = 3000;
constexpr std::uint8_t kBannerAttr = 0x70;
// Row 2: an 80x24 terminal shows rows 2 to 25.
constexpr int kBannerRow = 1;
// Keys a door has not taken; past this a new key is dropped whole, so a door
// that takes no keys loses them rather than hanging its console.
constexpr std::size_t kMaxUnsentKeys = 4096;

// What the door says reaches the terminal as text only, never as a sequence.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
  return out;
}

// Takes in the door's messages; false when a message made no sense.
bool take_messages(ConsoleViewer& v) {
  char type = 0;
  std::string payload;
  while (console_take_message(v.in, type, payload)) {
    switch (type) {
      case 'H': {
        if (payload.empty()) return false;
        bool typist = payload[0] == kViewerTypes;
        // Now typing, or no longer: the banner says so for a moment.
        if (v.have_page && typist != v.typist) v.banner_until = monotonic_ms() + kWatchingBannerMs;
        v.typist = typist;
        v.node = printable(payload.substr(1));
        break;
      }
      case 'P':
        if (!console_page_from_payload(payload, v.door_page)) return false;
        v.have_page = true;
        break;
      case 'B': console().bell(); break;
      case 'E':
        v.door_line = printable(payload);
        v.ended = true;
        return true;
      default: return false;
    }
  }
  return true;
}

// Reads what the door sent; false once it has gone.
bool receive(ConsoleViewer& v) { return receive_waiting(v.fd, v.in); }

// Sends what waits, as much as the door takes now; the rest goes when the
// wait says there is room. False (nothing left waiting) once the door has gone.
bool send_waiting(ConsoleViewer& v) {
  if (send_queued(v.fd, v.out)) return true;
  v.out.clear();
  return false;
}

void send_key(ConsoleViewer& v, Key key) {
  if (v.out.size() > kMaxUnsentKeys) return;
  const char bytes[2] = {static_cast<char>(key.ch), static_cast<char>(key.scan)};
  console_message(v.out, 'K', std::string_view(bytes, 2));
  send_waiting(v);
}

// The door's page on this terminal, the banner over a top row while due.
void show(ConsoleViewer& v, ViewerBanner banner) {
  VideoPage& page = video_page();
  page = v.door_page;
  if (monotonic_ms() < v.banner_until) {
    std::string text = banner(v.node, v.typist);
    text.resize(kScreenColumns, ' ');
    for (int col = 0; col < kScreenColumns; ++col)
      page.cells[kBannerRow][col] =
          Cell{static_cast<std::uint8_t>(text[static_cast<std::size_t>(col)]), kBannerAttr};
  }
  console().present(page);
}

}  // namespace

bool console_viewer_node_valid(std::string_view node) {
  if (node.empty() || node.size() > 48 || node[0] == '.') return false;
  return std::all_of(node.begin(), node.end(), [](char c) { return console_node_char(c) || c == '.'; });
}

std::vector<std::string> console_viewer_nodes(const std::string& folder) {
  std::vector<std::string> nodes;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nodes;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (!console_viewer_node_valid(name)) continue;
    std::string where = folder + "/" + name;
    struct stat st {};
    if (::lstat(where.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (console_socket_alive(where)) nodes.push_back(name);
  }
  ::closedir(dir);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

ViewerStart console_viewer_open(ConsoleViewer& v, const std::string& where) {
  v.fd = console_socket_connect(where);
  if (v.fd < 0) return ViewerStart::no_door;
  // The same rule as the door's: root may view any door, a user only its own.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(v.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || !console_peer_allowed(::geteuid(), peer.uid))
    return ViewerStart::other_user;
  console_message(v.out, 'A', {});
  const std::int64_t deadline = monotonic_ms() + kGreetingMs;
  while (!v.have_page && !v.ended) {
    std::int64_t left = deadline - monotonic_ms();
    if (left <= 0) return ViewerStart::silent;
    if (!send_waiting(v)) return ViewerStart::silent;
    pollfd p{v.fd, static_cast<short>(POLLIN | (v.out.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return ViewerStart::silent;
    bool open = receive(v);
    if (!take_messages(v)) return ViewerStart::silent;
    if (!open && !v.ended) return ViewerStart::silent;
  }
  return v.ended ? ViewerStart::turned_away : ViewerStart::greeted;
}

ViewerEnd console_viewer_run(ConsoleViewer& v, ViewerBanner banner_text) {
  v.banner_until = monotonic_ms() + kBannerMs;
  show(v, banner_text);
  bool banner = true;
  bool keys_pending = false;  // an ESC may still be the start of a sequence
  for (;;) {
    Console& con = console();
    if (!con.interactive()) return ViewerEnd::terminal_gone;
    const short door_events = static_cast<short>(POLLIN | (v.out.empty() ? 0 : POLLOUT));
    pollfd fds[2] = {{con.input_fd(), POLLIN, 0}, {v.fd, door_events, 0}};
    int timeout = -1;
    if (keys_pending) timeout = kEscPauseMs + 5;
    if (banner) {
      int left = static_cast<int>(std::max<std::int64_t>(0, v.banner_until - monotonic_ms()));
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) {
      v.error = errno;
      return ViewerEnd::failed;
    }
    bool redraw = n < 0;  // a signal: the terminal may have changed size
    // A door that has gone shows in the read, after any last words.
    if (n > 0 && (fds[1].revents & POLLOUT) != 0) send_waiting(v);
    if (n > 0 && (fds[1].revents & ~POLLOUT) != 0) {
      bool open = receive(v);
      if (!take_messages(v)) return ViewerEnd::garbled;
      if (v.ended) return ViewerEnd::door_ended;
      if (!open) return ViewerEnd::door_gone;
      redraw = true;
    }
    keys_pending = false;
    if (n == 0 || (n > 0 && fds[0].revents != 0)) {
      con.read_input();
      keys_pending = n > 0;
      while (keyboard_key_waiting()) {
        Key key = keyboard_read_key();
        if (key.ch == kDetachKey) return ViewerEnd::detached;
        if (v.typist) {
          send_key(v, key);
          if (banner) v.banner_until = 0;
        } else {
          v.banner_until = monotonic_ms() + kWatchingBannerMs;
        }
        redraw = true;
      }
    }
    bool banner_now = monotonic_ms() < v.banner_until;
    if (banner != banner_now) redraw = true;
    banner = banner_now;
    if (redraw) show(v, banner_text);
  }
}

void console_viewer_close(ConsoleViewer& v) {
  if (v.fd >= 0) ::close(v.fd);
  v.fd = -1;
}

}  // namespace machine
