// The door's cost at work, measured on the real door process: a caller on a
// loopback TCP socket and a pseudo-terminal (80x25, TERM=xterm) as the
// sysop's terminal. Each figure is printed beside a baseline from this run.
//
// 1. Idle CPU at the main menu over IDLE_SECONDS, for a caller on a socket
//    and for a LOCAL run, both with the console on, against a process blocked
//    in poll(). Target: at most 0.05 % of one core.
// 2. Bytes to the sysop's terminal for the title screen, the menu and the
//    status rows with TERM=xterm, linux, tmux-256color, screen,
//    screen-256color and vt100, each against ncurses drawing the same screen
//    for the same TERM. Target: at most 1,400 on each.
// 3. A 1,000-board non-stop listing: bytes to the sysop's terminal against
//    the caller's (target at most 1.3 x), and its time (from the answer sent
//    to the prompt after it) with the console on against headless, best of
//    RUNS each, default 21 (target at most 1.3 x), with the door's own CPU
//    time for it beside. The headless time is also taken with a plain reader
//    as the caller: the bench's caller must keep up with it (a ratio near 1),
//    or a slow reader would hide a slow console.
// 4. Write calls to the caller's socket per line sent, counted with strace
//    (skipped when strace is missing). Target: at most one.
//
//   door_bench [BUILD_DIR [IDLE_SECONDS [RUNS]]]
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/door_run.h"
#include "machine/pc/cp437.h"

namespace {

using namespace bench;

// Everything the sysop's terminal is sent, read as it comes so the door never
// waits on a full pseudo-terminal.
class TerminalReader {
 public:
  explicit TerminalReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~TerminalReader() {
    stop_ = true;
    thread_.join();
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }
  std::string bytes(std::size_t from = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.substr(std::min(from, bytes_.size()));
  }
  // Waits until nothing has come for `quiet_ms` (a frame is whole then).
  void settle(int quiet_ms = 300) {
    std::size_t last = size();
    double since = wall_seconds();
    while (wall_seconds() - since < quiet_ms / 1000.0) {
      usleep(10000);
      std::size_t now = size();
      if (now != last) {
        last = now;
        since = wall_seconds();
      }
    }
  }

 private:
  void run() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string bytes_;
  std::thread thread_;
};

// --- 2. the title screen against ncurses ------------------------------------

struct Screen {
  std::uint8_t ch[25][80];
  int attr[25][80];
  int cursor_row = 0;
  int cursor_col = 0;
};

// What our bytes drew, replayed: enough of a terminal for the renderer's
// sequences, so ncurses is given exactly the screen the door drew.
Screen replay(const std::string& out) {
  Screen s{};
  for (auto& row : s.ch) std::fill(std::begin(row), std::end(row), ' ');
  for (auto& row : s.attr) std::fill(std::begin(row), std::end(row), 0x07);
  int attr = 0x07, row = 0, col = 0, top = 0, bottom = 24;
  std::uint8_t last = ' ';  // the glyph a repeat repeats
  static const int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::size_t i = 0;
  while (i < out.size()) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t j = i + 2;
      bool priv = j < out.size() && out[j] == '?';
      if (priv) ++j;
      std::vector<int> params;
      int value = -1;
      while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) {
        if (out[j] == ';') {
          params.push_back(std::max(value, 0));
          value = -1;
        } else {
          value = std::max(value, 0) * 10 + (out[j] - '0');
        }
        ++j;
      }
      if (value >= 0) params.push_back(value);
      char final = j < out.size() ? out[j] : 0;
      i = j + 1;
      if (priv) continue;
      auto param = [&](std::size_t k, int dflt) { return k < params.size() && params[k] > 0 ? params[k] : dflt; };
      if (final == 'H') {
        row = param(0, 1) - 1;
        col = param(1, 1) - 1;
      } else if (final == 'C') {
        col = std::min(col + param(0, 1), 79);
      } else if (final == 'J') {
        for (int r = 0; r < 25; ++r)
          for (int c = 0; c < 80; ++c) s.ch[r][c] = ' ', s.attr[r][c] = attr;
      } else if (final == 'K') {
        for (int c = col; c < 80; ++c) s.ch[row][c] = ' ', s.attr[row][c] = attr;
      } else if (final == 'X') {
        for (int c = col; c < std::min(80, col + param(0, 1)); ++c) s.ch[row][c] = ' ', s.attr[row][c] = attr;
      } else if (final == 'b') {
        for (int k = 0; k < param(0, 1); ++k) {
          if (row < 25 && col < 80) s.ch[row][col] = last, s.attr[row][col] = attr;
          if (col < 79) ++col;
        }
      } else if (final == 'r') {
        top = param(0, 1) - 1;
        bottom = param(1, 25) - 1;
        row = col = 0;
      } else if (final == 'm') {
        if (params.empty()) params.push_back(0);
        for (int v : params) {
          if (v == 0)
            attr = 0x07;
          else if (v >= 30 && v <= 37)
            attr = (attr & 0xF0) | ansi_to_pc[v - 30];
          else if (v >= 90 && v <= 97)
            attr = (attr & 0xF0) | 8 | ansi_to_pc[v - 90];
          else if (v >= 40 && v <= 47)
            attr = (attr & 0x8F) | ansi_to_pc[v - 40] << 4;
          else if (v == 5)
            attr |= 0x80;
          else if (v == 25)
            attr &= 0x7F;
        }
      }
      continue;
    }
    if (b == '\n') {
      if (row == bottom) {
        for (int r = top; r < bottom; ++r) {
          std::memcpy(s.ch[r], s.ch[r + 1], 80);
          std::memcpy(s.attr[r], s.attr[r + 1], sizeof s.attr[r]);
        }
        for (int c = 0; c < 80; ++c) s.ch[bottom][c] = ' ', s.attr[bottom][c] = attr;
      } else if (row < 24) {
        ++row;
      }
      ++i;
      continue;
    }
    if (b < 0x20) {
      ++i;
      continue;
    }
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    std::string glyph = out.substr(i, n);
    i += n;
    int pc = ' ';
    for (int k = 0; k < 256; ++k)
      if (machine::cp437_glyph(static_cast<std::uint8_t>(k)) == glyph) {
        pc = k;
        break;
      }
    last = static_cast<std::uint8_t>(pc);
    if (row < 25 && col < 80) {
      s.ch[row][col] = static_cast<std::uint8_t>(pc);
      s.attr[row][col] = attr;
    }
    if (col < 79) ++col;
  }
  s.cursor_row = row;
  s.cursor_col = col;
  return s;
}

// Child: ncurses on the pseudo-terminal draws the screen, then waits.
[[noreturn]] void curses_child(const Screen& s, const std::string& term_name) {
  setlocale(LC_ALL, "C.UTF-8");
  SCREEN* term = newterm(term_name.c_str(), stdout, stdin);
  if (term == nullptr) _exit(3);
  start_color();
  static const short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                        COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  for (int a = 0; a < 128; ++a) {
    short fg = static_cast<short>(pc_to_curses[a & 7] + ((a & 8) ? 8 : 0));
    init_pair(static_cast<short>(a + 1), fg, pc_to_curses[(a >> 4) & 7]);
  }
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      std::string glyph(machine::cp437_glyph(s.ch[r][c]));
      wchar_t wide[2] = {0, 0};
      mbstowcs(wide, glyph.c_str(), 1);
      cchar_t cell;
      attr_t a = (s.attr[r][c] & 0x80) ? A_BLINK : A_NORMAL;
      setcchar(&cell, wide, a, static_cast<short>((s.attr[r][c] & 0x7F) + 1), nullptr);
      mvadd_wch(r, c, &cell);
    }
  }
  move(s.cursor_row, s.cursor_col);
  refresh();
  for (;;) pause();
}

std::size_t curses_bytes(const Screen& s, const std::string& term) {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) fail("no pseudo-terminal for ncurses");
  if (pid == 0) curses_child(s, term);
  std::size_t count = 0;
  {
    TerminalReader reader(master);
    reader.settle(500);
    count = reader.size();
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return count;
}

// --- the door's sessions -----------------------------------------------------

struct Listing {
  double seconds = 0;
  double cpu = 0;  // the door's own CPU seconds over the same span
  std::size_t caller_bytes = 0;
  std::size_t caller_lines = 0;
  std::size_t terminal_bytes = 0;  // during the listing, with the console on
};

// The plainest caller: blocking reads of all that is there, the end looked
// for in the newest bytes only. The bench's caller (read_until) must be as
// quick, or a slow console could hide behind a slow reader.
bool plain_read_until(int sock, std::string_view what, std::size_t* bytes) {
  static std::vector<char> block(1 << 20);
  timeval limit{30, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string tail;
  for (;;) {
    ssize_t n = recv(sock, block.data(), block.size(), 0);
    if (n <= 0) return false;
    *bytes += static_cast<std::size_t>(n);
    tail.append(block.data(), static_cast<std::size_t>(n));
    if (tail.find(what) != std::string::npos) return true;
    if (tail.size() > what.size()) tail.erase(0, tail.size() - what.size());
  }
}

// Title, main menu, then S 201 NS: the listing timed from the NS answer sent
// to the press-enter prompt received.
Listing listing_session(const fs::path& build, const fs::path& board, const DoorRun& run,
                        bool plain_reader = false) {
  Door door = start_door(build, board, run);
  Listing result;
  {
    std::unique_ptr<TerminalReader> terminal;
    if (door.terminal >= 0) terminal = std::make_unique<TerminalReader>(door.terminal);
    std::string got;
    if (!read_until(door.sock, got, "Enter your choice ")) fail("no main menu");
    send_text(door.sock, "S\r");
    if (!read_until(door.sock, got, "Enter area code to search for ")) fail("no area-code prompt");
    send_text(door.sock, "201\r");
    if (!read_until(door.sock, got, "(NS)Non-stop?  ")) fail("no More prompt");
    if (terminal) terminal->settle();
    const std::size_t start = got.size();
    const std::size_t terminal_start = terminal ? terminal->size() : 0;
    const double asked = wall_seconds();
    const double cpu_before = process_cpu(door.pid);
    send_text(door.sock, "NS\r");
    if (plain_reader) {
      if (!plain_read_until(door.sock, "Press (Enter) to continue:", &result.caller_bytes))
        fail("the listing did not end");
      result.seconds = wall_seconds() - asked;
      result.cpu = process_cpu(door.pid) - cpu_before;
      send_text(door.sock, "\rQ\r");
      read_until(door.sock, got, "Thank you for using");
      if (end_door(door) != 0) fail("the door did not end with exit code 0");
      return result;
    }
    if (!read_until(door.sock, got, "Press (Enter) to continue:")) fail("the listing did not end");
    result.seconds = wall_seconds() - asked;
    result.cpu = process_cpu(door.pid) - cpu_before;
    result.caller_bytes = got.size() - start;
    result.caller_lines =
        static_cast<std::size_t>(std::count(got.begin() + static_cast<long>(start), got.end(), '\n'));
    if (terminal) {
      terminal->settle();
      result.terminal_bytes = terminal->size() - terminal_start;
    }
    send_text(door.sock, "\rQ\r");
    read_until(door.sock, got, "Thank you for using");
    if (end_door(door) != 0) fail("the door did not end with exit code 0");
  }
  if (door.terminal >= 0) close(door.terminal);
  return result;
}

// The title screen, the menu and the status rows as the sysop's terminal of
// `term` is sent them: the door started with a caller, up to the main menu.
std::string title_session(const fs::path& build, const fs::path& board, const std::string& term,
                          bool in_gnu_screen = false) {
  DoorRun run;
  run.console = true;
  run.term = term;
  run.in_gnu_screen = in_gnu_screen;
  Door door = start_door(build, board, run);
  std::string title;
  {
    TerminalReader terminal(door.terminal);
    std::string got;
    if (!read_until(door.sock, got, "Enter your choice ")) fail("no main menu");
    terminal.settle();
    title = terminal.bytes();
    send_text(door.sock, "Q\r");
    read_until(door.sock, got, "Thank you for using");
    if (end_door(door) != 0) fail("the door did not end with exit code 0");
  }
  close(door.terminal);
  return title;
}

// CPU shares of one core of several processes over the same `seconds`.
std::vector<double> cpu_shares(const std::vector<pid_t>& pids, double seconds) {
  std::vector<double> start;
  for (pid_t p : pids) start.push_back(process_cpu(p));
  const double wall0 = wall_seconds();
  usleep(static_cast<useconds_t>(seconds * 1e6));
  const double wall = wall_seconds() - wall0;
  std::vector<double> shares;
  for (std::size_t i = 0; i < pids.size(); ++i) shares.push_back((process_cpu(pids[i]) - start[i]) / wall);
  return shares;
}

bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Write calls on the caller's socket that carry the listing (from the read
// of the NS answer to the write of the press-enter prompt), per line of it.
double writes_per_line(const fs::path& build, const fs::path& board, const fs::path& trace, std::size_t* writes_out,
                       std::size_t* lines_out) {
  DoorRun run;
  run.console = true;
  run.wrapper = {"strace",
                 "-f",
                 "-qq",
                 "-s",
                 "64",
                 "-e",
                 "trace=read,recvfrom,write,writev,send,sendto,sendmsg",
                 "-e",
                 "signal=none",
                 "-o",
                 trace.string(),
                 "--"};
  Door door = start_door(build, board, run);
  std::string got;
  std::size_t lines = 0;
  {
    TerminalReader terminal(door.terminal);
    const std::size_t start = start_non_stop_listing(door.sock, got);
    if (!read_until(door.sock, got, "Press (Enter) to continue:")) fail("the listing did not end");
    const std::size_t end = got.rfind("Press (Enter) to continue:");
    lines = static_cast<std::size_t>(
        std::count(got.begin() + static_cast<long>(start), got.begin() + static_cast<long>(end), '\n'));
    send_text(door.sock, "\rQ\r");
    read_until(door.sock, got, "Thank you for using");
    end_door(door);
  }
  close(door.terminal);
  // The door's end of the socket keeps its number in the door (fd:N).
  std::ifstream in(trace);
  std::string line;
  std::size_t writes = 0;
  bool in_listing = false;
  while (std::getline(in, line)) {
    std::size_t open = line.find('(');
    if (open == std::string::npos) continue;
    std::string call = line.substr(0, open);
    call = call.substr(call.find_last_of(' ') + 1);
    if (std::atoi(line.c_str() + open + 1) != door.line_fd) continue;
    const bool is_write = call.find("write") != std::string::npos || call.find("send") != std::string::npos;
    if (!is_write && line.find("\"NS") != std::string::npos) in_listing = true;
    if (!is_write || !in_listing) continue;
    if (line.find("Press (E") != std::string::npos) break;
    ++writes;
  }
  *writes_out = writes;
  *lines_out = lines;
  return lines > 0 ? static_cast<double>(writes) / static_cast<double>(lines) : 0;
}

const char* verdict(bool ok) { return ok ? "ok" : "OVER"; }

}  // namespace

int main(int argc, char** argv) {
  fs::path build = argc > 1 ? fs::absolute(argv[1]) : fs::canonical("/proc/self/exe").parent_path().parent_path();
  const double idle_seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 21;
  char templ[] = "/tmp/door-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) fail("no temporary folder");
  const fs::path board = fs::path(templ) / "board";
  prepare_board(build, board);
  bool all_ok = true;

  // 2. The title screen on each kind of terminal, against ncurses drawing the
  // same screen (as the door drew it on xterm) for the same TERM.
  const std::vector<std::string> terms = {"xterm", "linux", "tmux-256color", "screen", "screen-256color", "vt100"};
  std::vector<std::string> titles;
  for (const std::string& term : terms) titles.push_back(title_session(build, board, term));
  const Screen drawn = replay(titles[0]);
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const std::size_t door_bytes = titles[t].size();
    const std::size_t curses = curses_bytes(drawn, terms[t]);
    std::printf(
        "title screen to the sysop's terminal, TERM=%-15s door %5zu bytes   ncurses %5zu bytes   ratio %.2f   "
        "target at most 1,400: %s\n",
        terms[t].c_str(), door_bytes, curses,
        curses > 0 ? static_cast<double>(door_bytes) / static_cast<double>(curses) : 0.0,
        verdict(door_bytes <= 1400));
    all_ok = all_ok && door_bytes <= 1400;
  }
  // For scale, no target: inside GNU screen with its default defbce off an
  // erase fills with the default colours, so blanks are written out.
  std::printf(
      "title screen inside GNU screen (STY set), TERM=screen: door %zu bytes, every blank written (no target)\n",
      title_session(build, board, "screen", true).size());

  // 3. Alternating: console on, headless, headless read by a plain reader.
  DoorRun with_console;
  with_console.console = true;
  DoorRun headless;
  Listing best_on;
  Listing best_off;
  Listing best_plain;
  best_on.seconds = best_off.seconds = best_plain.seconds = 1e9;
  double least_cpu_on = 1e9;
  double least_cpu_off = 1e9;
  for (int i = 0; i < runs; ++i) {
    Listing on = listing_session(build, board, with_console);
    Listing off = listing_session(build, board, headless);
    Listing plain = listing_session(build, board, headless, true);
    least_cpu_on = std::min(least_cpu_on, on.cpu);
    least_cpu_off = std::min(least_cpu_off, off.cpu);
    if (on.seconds < best_on.seconds) best_on = on;
    if (off.seconds < best_off.seconds) best_off = off;
    if (plain.seconds < best_plain.seconds) best_plain = plain;
  }
  if (best_plain.caller_bytes != best_off.caller_bytes) fail("the plain reader got other bytes");

  const double bytes_ratio = static_cast<double>(best_on.terminal_bytes) / static_cast<double>(best_on.caller_bytes);
  std::printf(
      "listing of %d boards non-stop: caller %zu bytes, %zu lines   sysop's terminal %zu bytes   ratio %.2f   "
      "target at most 1.3: %s\n",
      kBoards, best_on.caller_bytes, best_on.caller_lines, best_on.terminal_bytes, bytes_ratio,
      verdict(bytes_ratio <= 1.3));
  const double reader_ratio = best_off.seconds / best_plain.seconds;
  std::printf(
      "listing time headless (best of %d): the bench's caller %.2f ms   a plain reader %.2f ms   ratio %.2f   (near "
      "1: the caller keeps up)\n",
      runs, best_off.seconds * 1000, best_plain.seconds * 1000, reader_ratio);
  const double time_ratio = best_on.seconds / best_off.seconds;
  std::printf(
      "listing time (best of %d): console on %.2f ms   headless %.2f ms   ratio %.2f   target at most 1.3: %s\n",
      runs, best_on.seconds * 1000, best_off.seconds * 1000, time_ratio, verdict(time_ratio <= 1.3));
  std::printf("the door's CPU for the listing (least of %d): console on %.2f ms   headless %.2f ms   ratio %.2f\n",
              runs, least_cpu_on * 1000, least_cpu_off * 1000, least_cpu_on / least_cpu_off);
  all_ok = all_ok && bytes_ratio <= 1.3 && time_ratio <= 1.3;

  // 4.
  if (have_strace()) {
    std::size_t writes = 0;
    std::size_t lines = 0;
    double per_line = writes_per_line(build, board, fs::path(templ) / "trace", &writes, &lines);
    std::printf(
        "write calls to the caller's socket for the listing: %zu for %zu lines, %.3f a line   target at most 1: "
        "%s\n",
        writes, lines, per_line, verdict(per_line <= 1.0));
    all_ok = all_ok && per_line <= 1.0;
  } else {
    std::printf("write calls per line: skipped, no strace\n");
  }

  // 1. Both doors at the main menu with their consoles, and a process blocked
  // in poll(), over the same seconds.
  Door caller_door = start_door(build, board, with_console);
  DoorRun local = with_console;
  local.local = true;
  Door local_door = start_door(build, board, local);
  double idle_caller = 0;
  double idle_local = 0;
  double idle_base = 0;
  {
    TerminalReader caller_terminal(caller_door.terminal);
    TerminalReader local_terminal(local_door.terminal);
    std::string got;
    if (!read_until(caller_door.sock, got, "Enter your choice ")) fail("no main menu");
    const double menu_by = wall_seconds() + 30;
    while (local_terminal.bytes().find("Enter your choice") == std::string::npos && wall_seconds() < menu_by)
      usleep(20000);
    if (wall_seconds() >= menu_by) fail("no main menu in the LOCAL run");
    caller_terminal.settle();
    local_terminal.settle();
    pid_t blocked = fork();
    if (blocked == 0) {
      for (;;) poll(nullptr, 0, -1);
    }
    std::vector<double> shares = cpu_shares({caller_door.pid, local_door.pid, blocked}, idle_seconds);
    idle_caller = shares[0];
    idle_local = shares[1];
    idle_base = shares[2];
    kill(blocked, SIGKILL);
    waitpid(blocked, nullptr, 0);
    send_text(caller_door.sock, "Q\r");
    read_until(caller_door.sock, got, "Thank you for using");
    end_door(caller_door);
    if (write(local_door.terminal, "Q\r", 2) != 2) fail("cannot type into the LOCAL run");
    end_door(local_door);
  }
  close(caller_door.terminal);
  close(local_door.terminal);
  std::printf(
      "idle at the main menu for %.0f s: caller on a socket %.4f%%   LOCAL %.4f%%   blocked in poll() %.4f%%   "
      "target at most 0.05%%: %s\n",
      idle_seconds, idle_caller * 100, idle_local * 100, idle_base * 100,
      verdict(idle_caller <= 0.0005 && idle_local <= 0.0005));
  all_ok = all_ok && idle_caller <= 0.0005 && idle_local <= 0.0005;

  fs::remove_all(templ);
  return all_ok ? 0 : 1;
}
