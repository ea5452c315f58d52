// The attachable console's door side: the listening socket, its viewers,
// their frames and keys. Nothing here ever waits on a viewer.
#include "machine/term/console_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "machine/core/clock.h"
#include "machine/core/environment.h"
#include "machine/core/nonblocking_io.h"
#include "machine/core/wait.h"
#include "machine/pc/keyboard.h"
#include "machine/term/console.h"

namespace machine {

namespace {

// More than a sysop has terminals; past it a viewer is turned away.
constexpr std::size_t kMaxViewers = 8;
// A viewer sends keys only; this much unparsed input is not a viewer.
constexpr std::size_t kMaxViewerInput = 256;
constexpr std::size_t kMaxNodeName = 32;
constexpr std::uint8_t kShellScan = 0x3F;  // F5
constexpr std::int64_t kAcceptEveryMs = 100;

struct Viewer {
  int fd;
  bool joined;  // said it is a viewer
  bool typist;
  bool behind;       // a frame was skipped while output waited
  std::string out;   // bytes not yet taken by the viewer
  std::string in;    // bytes of an unfinished message
  std::string last;  // the page payload last queued
};

// The socket a headless door offers, and the viewers on it.
struct Offer {
  std::string open_error;  // why the last console_socket_open offered nothing
  bool enabled = false;
  int listen_fd = -1;
  pid_t owner_pid = 0;
  std::string path;
  std::string node;
  std::vector<Viewer> viewers;
  std::string page_bytes;  // scratch for the payload of the current page
  std::int64_t last_accept_ms = -kAcceptEveryMs;
};
Offer offer;

void put16(std::string& out, std::size_t n) {
  out += static_cast<char>(n & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
}

// Removes the socket if this process made it (not in a forked child).
void remove_socket_file() {
  if (!offer.path.empty() && ::getpid() == offer.owner_pid) ::unlink(offer.path.c_str());
}

void at_exit() { remove_socket_file(); }

bool fill_address(sockaddr_un& address, const std::string& where) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (where.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, where.data(), where.size());
  return true;
}

// Binds and listens on `where`; a socket left there by a door that is gone is
// replaced. -1 when the name is held by a running door or cannot be used.
int listen_on(const std::string& where, bool& held) {
  held = false;
  sockaddr_un address{};
  if (!fill_address(address, where)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (::listen(fd, static_cast<int>(kMaxViewers)) == 0) return fd;
      break;
    }
    if (errno != EADDRINUSE || attempt > 0) break;
    struct stat st {};
    if (::lstat(where.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) break;  // not ours to remove
    if (console_socket_alive(where)) {
      held = true;
      break;
    }
    ::unlink(where.c_str());
  }
  ::close(fd);
  return -1;
}

void send_waiting(Viewer& v);

// The viewer is gone or done with: out of the wait, closed, dropped later.
void close_viewer(Viewer& v) {
  if (v.fd < 0) return;
  wait_unwatch_fd(v.fd);
  ::close(v.fd);
  v.fd = -1;
}

void queue(Viewer& v, char type, std::string_view payload) {
  console_message(v.out, type, payload);
  send_waiting(v);
}

void queue_page(Viewer& v, const VideoPage& page) {
  console_page_payload(page, v.last);
  queue(v, 'P', v.last);
}

void send_hello(Viewer& v) {
  std::string hello(1, v.typist ? kViewerTypes : kViewerWatches);
  hello += offer.node;
  queue(v, 'H', hello);
}

// Hands out what waits for the viewer, as much as it takes now.
void send_waiting(Viewer& v) {
  // What it does not take goes when the wait says there is room.
  if (v.fd >= 0 && !v.out.empty() && !send_queued(v.fd, v.out)) close_viewer(v);  // gone: dropped below
  if (v.fd >= 0 && v.out.empty() && v.behind) {
    v.behind = false;
    queue_page(v, video_page());  // caught up: the screen as it is now
    return;
  }
  if (v.fd >= 0) wait_want_output(v.fd, !v.out.empty());
}

// Drops viewers that went away; the oldest one left types.
void drop_gone() {
  bool lost_typist = false;
  for (const Viewer& v : offer.viewers)
    if (v.fd < 0 && v.typist) lost_typist = true;
  offer.viewers.erase(
      std::remove_if(offer.viewers.begin(), offer.viewers.end(), [](const Viewer& v) { return v.fd < 0; }),
      offer.viewers.end());
  if (!lost_typist) return;
  for (Viewer& v : offer.viewers)
    if (v.joined) {
      v.typist = true;
      send_hello(v);
      return;
    }
}

// Turns a peer away with the reason, without waiting for it.
void refuse(int fd, std::string_view why) {
  std::string out;
  console_message(out, 'E', why);
  send_queued(fd, out);
  ::close(fd);
}

void on_viewer_ready(void* context);

void accept_viewers() {
  if (offer.listen_fd < 0) return;
  for (;;) {
    int fd = ::accept4(offer.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        !console_peer_allowed(peer.uid, ::geteuid())) {
      refuse(fd, "This door belongs to another user.");
      continue;
    }
    if (offer.viewers.size() >= kMaxViewers) {
      refuse(fd, "Too many consoles are attached to this door.");
      continue;
    }
    offer.viewers.push_back(Viewer{fd, false, false, false, {}, {}, {}});
    wait_watch_fd(fd, on_viewer_ready, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  }
}

// The connection said it is a viewer: it gets its role and the screen.
void join(Viewer& v) {
  if (v.joined) return;
  v.joined = true;
  v.typist = std::none_of(offer.viewers.begin(), offer.viewers.end(), [](const Viewer& o) { return o.typist; });
  send_hello(v);
  queue_page(v, video_page());
}

// Reads a viewer's keys; those of the typist enter the key queue. The shell
// key is not passed on: the door has no terminal to hand a shell.
bool read_viewer(Viewer& v) {
  bool keys = false;
  const bool open = receive_waiting(v.fd, v.in);
  char type = 0;
  std::string payload;
  while (console_take_message(v.in, type, payload)) {
    if (type == 'A') join(v);
    if (type != 'K' || payload.size() != 2 || !v.typist) continue;
    Key key{static_cast<std::uint8_t>(payload[0]), static_cast<std::uint8_t>(payload[1])};
    if (key.ch == 0 && key.scan == kShellScan) continue;
    keyboard_push(key);
    keys = true;
  }
  if (!open || v.in.size() > kMaxViewerInput) close_viewer(v);
  return keys;
}

// The wait found the viewer's socket ready: room for what waits, or keys.
void on_viewer_ready(void* context) {
  auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
  for (Viewer& v : offer.viewers) {
    if (v.fd != fd) continue;
    send_waiting(v);
    if (v.fd >= 0) read_viewer(v);
  }
  drop_gone();
}

void on_listener_ready(void*) {
  accept_viewers();
  drop_gone();
}

void on_frame(const VideoPage& page, void*) { console_socket_present(page); }

void stop_listening() {
  if (offer.listen_fd < 0) return;
  wait_unwatch_fd(offer.listen_fd);
  console_remove_frame_listener(on_frame, nullptr);
  ::close(offer.listen_fd);
  offer.listen_fd = -1;
}

}  // namespace

int console_socket_connect(const std::string& where) {
  sockaddr_un address{};
  if (!fill_address(address, where)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool console_socket_alive(const std::string& where) {
  int fd = console_socket_connect(where);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool console_peer_allowed(uid_t peer, uid_t own) { return peer == own || peer == 0; }

bool console_node_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string console_node_name(std::string_view text) {
  std::string name;
  for (char c : text)
    if (console_node_char(c) && name.size() < kMaxNodeName) name += c;
  return name;
}

std::string console_socket_folder_path() {
  std::string base = env_get("XDG_RUNTIME_DIR");
  return base.empty() ? "/tmp/ringvale-" + std::to_string(::geteuid()) : base + "/ringvale";
}

std::vector<std::string> console_socket_folders() {
  std::vector<std::string> folders;
  const uid_t me = ::geteuid();
  // `owner`: the user the folder's name says it is for, -1 for the system's.
  auto add = [&](const std::string& folder, long owner) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0) return;
    if (owner < 0 ? st.st_uid != me && me != 0 : st.st_uid == me || st.st_uid != static_cast<uid_t>(owner)) return;
    for (const std::string& f : folders) {
      struct stat seen {};
      if (::stat(f.c_str(), &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino) return;
    }
    folders.push_back(folder);
  };
  std::string error;
  const std::string own = console_socket_folder(false, error);
  if (!own.empty()) folders.push_back(own);
  add(std::string(kSystemSocketFolder), -1);
  if (me != 0) return folders;
  // Another user's: /run/user/UID/ringvale or /tmp/ringvale-UID, owned by UID.
  std::vector<std::pair<std::string, long>> others;
  auto uid_of = [](std::string_view digits) -> long {
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return -1;
    return std::strtol(std::string(digits).c_str(), nullptr, 10);
  };
  for (const char* parent : {"/run/user", "/tmp"}) {
    DIR* dir = ::opendir(parent);
    if (dir == nullptr) continue;
    const bool tmp = std::string_view(parent) == "/tmp";
    while (dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (tmp && name.substr(0, 9) != "ringvale-") continue;
      const long uid = uid_of(tmp ? name.substr(9) : name);
      if (uid < 0) continue;
      others.emplace_back(
          tmp ? "/tmp/" + std::string(name) : std::string(parent) + "/" + std::string(name) + "/ringvale", uid);
    }
    ::closedir(dir);
  }
  std::sort(others.begin(), others.end());
  for (const auto& [folder, uid] : others) add(folder, uid);
  return folders;
}

std::string console_socket_folder(bool create, std::string& error) {
  std::string folder = console_socket_folder_path();
  if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = folder + ": " + std::strerror(errno);
    return {};
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    error = folder + ": " + std::strerror(errno);
    return {};
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    error = folder + " is not a folder of this user's with mode 0700";
    return {};
  }
  return folder;
}

void console_message(std::string& out, char type, std::string_view payload) {
  if (payload.size() > 0xFFFF) payload = payload.substr(0, 0xFFFF);
  out += type;
  put16(out, payload.size());
  out.append(payload);
}

bool console_take_message(std::string& buffer, char& type, std::string& payload) {
  if (buffer.size() < 3) return false;
  std::size_t length =
      static_cast<std::uint8_t>(buffer[1]) | (static_cast<std::size_t>(static_cast<std::uint8_t>(buffer[2])) << 8);
  if (buffer.size() < 3 + length) return false;
  type = buffer[0];
  payload.assign(buffer, 3, length);
  buffer.erase(0, 3 + length);
  return true;
}

void console_page_payload(const VideoPage& page, std::string& out) {
  out.resize(kPageBytes);
  out[0] = static_cast<char>(page.cursor_row);
  out[1] = static_cast<char>(page.cursor_col);
  std::size_t at = 2;
  for (const auto& row : page.cells)
    for (const Cell& cell : row) {
      out[at++] = static_cast<char>(cell.ch);
      out[at++] = static_cast<char>(cell.attr);
    }
}

bool console_page_from_payload(std::string_view payload, VideoPage& page) {
  if (payload.size() != kPageBytes) return false;
  int row = static_cast<std::uint8_t>(payload[0]);
  int col = static_cast<std::uint8_t>(payload[1]);
  if (row >= kScreenRows || col >= kScreenColumns) return false;
  page.cursor_row = row;
  page.cursor_col = col;
  std::size_t at = 2;
  for (auto& cells : page.cells)
    for (Cell& cell : cells) {
      cell.ch = static_cast<std::uint8_t>(payload[at++]);
      cell.attr = static_cast<std::uint8_t>(payload[at++]);
    }
  return true;
}

void console_socket_enable() { offer.enabled = true; }

const std::string& console_socket_open_error() { return offer.open_error; }

bool console_socket_open(std::string_view node_text) {
  if (!offer.enabled || offer.listen_fd >= 0) return false;
  offer.open_error.clear();
  std::string error;
  std::string folder = console_socket_folder(true, error);
  std::string name = console_node_name(node_text);
  if (name.empty()) name = "1";
  if (!folder.empty()) {
    bool held = false;
    std::string where = folder + "/" + name;
    offer.listen_fd = listen_on(where, held);
    if (offer.listen_fd < 0 && held) {
      name += "." + std::to_string(::getpid());
      where = folder + "/" + name;
      offer.listen_fd = listen_on(where, held);
    }
    if (offer.listen_fd >= 0) {
      offer.path = where;
      offer.node = name;
    } else {
      error = where + ": " + std::strerror(errno);
    }
  }
  if (offer.listen_fd < 0) {
    offer.open_error = "no sysop console to attach to: " + error;
    return false;
  }
  offer.owner_pid = ::getpid();
  wait_watch_fd(offer.listen_fd, on_listener_ready, nullptr);
  console_add_frame_listener(on_frame, nullptr);
  static bool registered = false;
  if (!registered) registered = std::atexit(at_exit) == 0;
  return true;
}

const std::string& console_socket_path() { return offer.path; }

int console_socket_viewer_count() {
  return static_cast<int>(
      std::count_if(offer.viewers.begin(), offer.viewers.end(), [](const Viewer& v) { return v.joined; }));
}

void console_socket_read() {
  if (offer.listen_fd < 0) return;
  // The wait takes in new viewers at once; busy output looks for them now and
  // then, so a door with none pays no call per character it writes.
  std::int64_t now = monotonic_ms();
  if (now - offer.last_accept_ms >= kAcceptEveryMs) {
    offer.last_accept_ms = now;
    accept_viewers();
  }
  for (Viewer& v : offer.viewers) read_viewer(v);
  drop_gone();
}

void console_socket_present(const VideoPage& page) {
  if (offer.viewers.empty()) return;
  console_page_payload(page, offer.page_bytes);
  for (Viewer& v : offer.viewers) {
    if (!v.joined) continue;
    send_waiting(v);
    if (v.fd < 0) continue;
    if (!v.out.empty()) {
      if (v.last != offer.page_bytes) v.behind = true;  // still taking the last one: this frame is skipped
    } else if (v.last != offer.page_bytes) {
      v.last = offer.page_bytes;
      queue(v, 'P', v.last);
    }
  }
  drop_gone();
}

void console_socket_bell() {
  for (Viewer& v : offer.viewers)
    if (v.fd >= 0 && v.joined && v.out.empty()) queue(v, 'B', {});
  drop_gone();
}

void console_socket_close(std::string_view how) {
  if (offer.listen_fd < 0) return;
  std::string line = "The door on node " + offer.node + " ended";
  if (!how.empty()) line.append(": ").append(how);
  line += '.';
  // The last page and the end line go out to every viewer; one that has
  // stopped reading gets a second in all, not one each.
  std::string page;
  console_page_payload(video_page(), page);
  for (Viewer& v : offer.viewers) {
    if (v.fd < 0 || !v.joined) continue;
    if (page != v.last) console_message(v.out, 'P', page);
    console_message(v.out, 'E', line);
  }
  const std::int64_t deadline = monotonic_ms() + 1000;
  for (Viewer& v : offer.viewers) {
    while (v.fd >= 0 && send_queued(v.fd, v.out) && !v.out.empty()) {
      std::int64_t left = deadline - monotonic_ms();
      if (left <= 0) break;
      pollfd p{v.fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
    close_viewer(v);
  }
  offer.viewers.clear();
  stop_listening();
  remove_socket_file();
  offer.path.clear();
  offer.node.clear();
}

void console_socket_reset() {
  for (Viewer& v : offer.viewers) close_viewer(v);
  stop_listening();
  remove_socket_file();
  offer = {};
}

}  // namespace machine
