// The attach client: the door's pages drawn on this terminal by the same
// console and renderer the door uses on a terminal of its own, and the keys
// the terminal decodes sent to the door.
#include "machine/attach_client.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/console_socket.h"
#include "machine/keyboard.h"
#include "machine/terminal.h"
#include "machine/video.h"

namespace machine {

namespace {

// How long the banner stays up, and how long the door has to
// greet us before we give up.
constexpr int kBannerMs = 4000;
constexpr int kWatchingBannerMs = 2000;
constexpr int kGreetingMs = 3000;
constexpr std::uint8_t kBannerAttr = 0x70;
// Row 2: an 80x24 terminal shows rows 2 to 25.
constexpr int kBannerRow = 1;

// What the door says reaches the terminal as text only, never as a sequence.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
  return out;
}

void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", printable(line).c_str());
  std::fflush(stdout);
}

void complain(const std::string& line) { std::fprintf(stderr, "ringdoor: %s\n", printable(line).c_str()); }

struct Session {
  int fd = -1;
  std::string node;
  std::string in;
  VideoPage door_page;
  bool have_page = false;
  bool typist = false;
  bool ended = false;  // the door said how its run ended, or went away
  std::string end_line;
  std::int64_t banner_until = 0;
};

// Takes in the door's messages; false when a message made no sense.
bool take_messages(Session& s) {
  char type = 0;
  std::string payload;
  while (console_take_message(s.in, type, payload)) {
    switch (type) {
      case 'H': {
        if (payload.empty()) return false;
        bool typist = payload[0] == kViewerTypes;
        // Now typing, or no longer: the banner says so for a moment.
        if (s.have_page && typist != s.typist) s.banner_until = monotonic_ms() + kWatchingBannerMs;
        s.typist = typist;
        s.node = printable(payload.substr(1));
        break;
      }
      case 'P':
        if (!console_page_from_payload(payload, s.door_page)) return false;
        s.have_page = true;
        break;
      case 'B': console().bell(); break;
      case 'E':
        s.end_line = payload;
        s.ended = true;
        return true;
      default: return false;
    }
  }
  return true;
}

// Reads what the door sent; false once it has gone.
bool receive(Session& s) {
  char bytes[16384];
  for (;;) {
    ssize_t n = ::recv(s.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    s.in.append(bytes, static_cast<std::size_t>(n));
  }
}

std::string banner_text(const Session& s) {
  std::string text = " Node " + s.node;
  text += s.typist ? ": your keys go to the door." : ": watching; another console types.";
  text += " Ctrl-] detaches, the door goes on. ";
  return text;
}

// The door's page on this terminal, the banner over a top row while due.
void show(Session& s) {
  VideoPage& page = video_page();
  page = s.door_page;
  if (monotonic_ms() < s.banner_until) {
    std::string text = banner_text(s);
    text.resize(kScreenColumns, ' ');
    for (int col = 0; col < kScreenColumns; ++col)
      page.cells[kBannerRow][col] = Cell{static_cast<std::uint8_t>(text[static_cast<std::size_t>(col)]), kBannerAttr};
  }
  console().present(page);
}

void send_key(Session& s, Key key) {
  std::string out;
  const char bytes[2] = {static_cast<char>(key.ch), static_cast<char>(key.scan)};
  console_message(out, 'K', std::string_view(bytes, 2));
  // A door that takes no keys loses them rather than hanging its console.
  [[maybe_unused]] ssize_t n = ::send(s.fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Says we are a viewer and waits for the door's greeting; false when it
// turned us away or said nothing.
bool greeted(Session& s) {
  std::string join;
  console_message(join, 'A', {});
  if (::send(s.fd, join.data(), join.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(join.size())) return false;
  const std::int64_t deadline = monotonic_ms() + kGreetingMs;
  while (!s.have_page && !s.ended) {
    std::int64_t left = deadline - monotonic_ms();
    if (left <= 0) return false;
    pollfd p{s.fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    bool open = receive(s);
    if (!take_messages(s)) return false;
    if (!open && !s.ended) return false;
  }
  return !s.ended;
}

// The session on this terminal until the door ends or the sysop detaches.
// Returns the line to leave on the terminal.
std::string run_session(Session& s) {
  s.banner_until = monotonic_ms() + kBannerMs;
  show(s);
  bool banner = true;
  bool keys_pending = false;  // an ESC may still be the start of a sequence
  for (;;) {
    Console& con = console();
    if (!con.interactive()) return "The terminal went away; the door on node " + s.node + " goes on.";
    pollfd fds[2] = {{con.input_fd(), POLLIN, 0}, {s.fd, POLLIN, 0}};
    int timeout = -1;
    if (keys_pending) timeout = kEscPauseMs + 5;
    if (banner) {
      int left = static_cast<int>(std::max<std::int64_t>(0, s.banner_until - monotonic_ms()));
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) return "The attached console failed: " + std::string(std::strerror(errno));
    bool redraw = n < 0;  // a signal: the terminal may have changed size
    if (n > 0 && fds[1].revents != 0) {
      bool open = receive(s);
      if (!take_messages(s)) return "The door on node " + s.node + " sent what is not a console's screen.";
      if (s.ended) return s.end_line;
      if (!open) return "The door on node " + s.node + " went away without saying how its run ended.";
      redraw = true;
    }
    keys_pending = false;
    if (n == 0 || (n > 0 && fds[0].revents != 0)) {
      con.read_input();
      keys_pending = n > 0;
      while (keyboard_key_waiting()) {
        Key key = keyboard_read_key();
        if (key.ch == kDetachKey) return "Detached from node " + s.node + "; the door goes on.";
        if (s.typist) {
          send_key(s, key);
          if (banner) s.banner_until = 0;
        } else {
          s.banner_until = monotonic_ms() + kWatchingBannerMs;
        }
        redraw = true;
      }
    }
    bool banner_now = monotonic_ms() < s.banner_until;
    if (banner != banner_now) redraw = true;
    banner = banner_now;
    if (redraw) show(s);
  }
}

}  // namespace

bool attach_node_valid(std::string_view node) {
  if (node.empty() || node.size() > 48 || node[0] == '.') return false;
  return std::all_of(node.begin(), node.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

std::vector<std::string> attach_running_nodes(const std::string& folder) {
  std::vector<std::string> nodes;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nodes;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (!attach_node_valid(name)) continue;
    std::string where = folder + "/" + name;
    struct stat st{};
    if (::lstat(where.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (console_socket_alive(where)) nodes.push_back(name);
  }
  ::closedir(dir);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

int attach_run(std::string_view node_arg, bool extra_arguments) {
  if (extra_arguments || (!node_arg.empty() && !attach_node_valid(node_arg))) {
    complain("usage: ringdoor --attach [NODE]");
    return 2;
  }
  std::string error;
  std::string folder = console_socket_folder(false, error);
  if (folder.empty()) {
    bool missing = errno == ENOENT;
    complain(missing ? "no door is running for this user" : error);
    return 1;
  }
  Session s;
  s.node = node_arg;
  if (s.node.empty()) {
    std::vector<std::string> nodes = attach_running_nodes(folder);
    if (nodes.empty()) {
      complain("no door is running for this user");
      return 1;
    }
    if (nodes.size() > 1) {
      std::string list;
      for (const std::string& n : nodes) list += " " + n;
      say("Doors running on the nodes:" + list);
      say("Attach to one with: ringdoor --attach NODE");
      return 1;
    }
    s.node = nodes.front();
  }
  s.fd = console_socket_connect(folder + "/" + s.node);
  if (s.fd < 0) {
    complain("no door is running on node " + s.node);
    return 1;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(s.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || !console_peer_allowed(peer.uid, ::geteuid())) {
    complain("the socket of node " + s.node + " is not a door of this user's");
    ::close(s.fd);
    return 1;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    complain("--attach needs a terminal");
    ::close(s.fd);
    return 1;
  }
  if (!greeted(s)) {
    complain(s.ended ? s.end_line : "the door on node " + s.node + " did not answer");
    ::close(s.fd);
    return 1;
  }
  say("Attaching to node " + s.node + ". Ctrl-] detaches and leaves the door running.");
  console_start(false);
  if (!console().interactive()) {
    complain("cannot set this terminal's modes");
    ::close(s.fd);
    return 1;
  }
  std::string line = run_session(s);
  ::close(s.fd);
  console().restore();
  say(line);
  return 0;
}

}  // namespace machine
