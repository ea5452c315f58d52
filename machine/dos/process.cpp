// Process services: environment, current directory, and running a program
// with the sysop's terminal handed over to it.
#include "machine/dos/process.h"

#include <malloc.h>
#include <pthread.h>

#include <cstdint>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "machine/core/signals.h"
#include "machine/dos/dos_files.h"
#include "machine/line/serial_parts.h"
#include "machine/term/console.h"

namespace machine {

namespace {

// The test's stand-in for the shell, and the last program run.
struct Runs {
  bool test_runner = false;
  int test_result = 0;
  std::optional<RunRecord> last_run;
};
Runs runs;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The tail split at blanks into arguments; no shell ever sees it.
std::vector<std::string> split_tail(std::string_view tail) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && is_blank(tail[i])) ++i;
    std::size_t start = i;
    while (i < tail.size() && !is_blank(tail[i])) ++i;
    if (i > start) args.emplace_back(tail.substr(start, i - start));
  }
  return args;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The host path to run: a bare name is looked for along PATH, anything with a
// drive or a separator is a file name mapped like every DOS name. 0 or a DOS
// error code.
int program_path(std::string_view program, std::string& path) {
  std::string name(program.substr(0, program.find('\0')));
  if (name.empty()) return 2;
  bool bare = name.find_first_of("/\\") == std::string::npos && !(name.size() >= 2 && name[1] == ':');
  if (!bare) {
    int error = 0;
    path = dos_host_path(name, &error);
    return error;
  }
  std::string dirs = env_get("PATH");
  if (dirs.empty()) dirs = "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (is_executable_file(candidate)) {
      path = candidate;
      return 0;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 2;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void child_exec(const char* path, char* const argv[], bool own_terminal, int report_fd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP, SIGTERM, SIGWINCH})
    ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!own_terminal) {
    // Standard input and output may carry the caller: the program gets none.
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      if (null_fd > 2) ::close(null_fd);
    }
  }
  // Nothing else of ours (the caller's line, open files) goes with it.
  if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd - 1), 0);
  ::close_range(static_cast<unsigned>(report_fd + 1), ~0U, 0);
  ::execv(path, argv);
  int err = errno;
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

int run_real(const std::string& path, std::string_view program, std::string_view tail) {
  if (!is_executable_file(path)) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? 5 : 2;
  }
  std::vector<std::string> args = split_tail(tail);
  args.insert(args.begin(), std::string(program.substr(0, program.find('\0'))));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Exec failure comes back through a pipe that a successful exec closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return dos_error_code(errno);
  // Above the standard descriptors, which the child may replace.
  for (int& fd : report) {
    if (fd > 2) continue;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
  }
  if (report[0] < 0 || report[1] < 0) {
    for (int fd : report)
      if (fd >= 0) ::close(fd);
    return 4;
  }

  Console& con = console();
  bool own_terminal = con.interactive();
  std::fflush(nullptr);
  console_present();  // the last words before the program takes the screen
  con.suspend();

  // As system() does: the terminal's interrupt keys are for the program.
  const SignalUse old_int = signal_use(SIGINT);
  const SignalUse old_quit = signal_use(SIGQUIT);
  signal_take(SIGINT, SignalOwner::door, SIG_IGN);
  signal_take(SIGQUIT, SignalOwner::door, SIG_IGN);

  pid_t pid = ::fork();
  if (pid == 0) child_exec(path.c_str(), argv.data(), own_terminal, report[1]);
  int result = 0;
  if (pid < 0) {
    result = dos_error_code(errno);
    ::close(report[1]);
  } else {
    ::close(report[1]);
    int err = 0;
    ssize_t n;
    do {
      n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof err)) result = dos_error_code(err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(report[0]);

  signal_put_back(SIGINT, old_int);
  signal_put_back(SIGQUIT, old_quit);
  con.resume();
  return result;
}

}  // namespace

void write_all_quietly(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    long n = write_without_sigpipe(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

std::string current_directory() {
  std::vector<char> buf(256);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

int change_directory(std::string_view dos_path) {
  int error = 0;
  std::string path = dos_host_path(dos_path, &error);
  if (error != 0) return 3;
  if (::chdir(path.c_str()) != 0) {
    int code = dos_error_code(errno);
    return code == 2 ? 3 : code;  // DOS says "path not found" for any missing folder
  }
  return 0;
}

int run_program(std::string_view program, std::string_view tail) {
  if (runs.test_runner) {
    runs.last_run = RunRecord{std::string(program), std::string(tail)};
    return runs.test_result;
  }
  std::string path;
  if (int error = program_path(program, path)) return error;
  return run_real(path, program, tail);
}

std::string sysop_shell(std::string_view comspec) {
  if (!comspec.empty()) return std::string(comspec);
  std::string shell = env_get("SHELL");
  return shell.empty() ? std::string("/bin/sh") : shell;
}

void process_use_test_runner(bool on, int result) {
  runs.test_runner = on;
  runs.test_result = result;
}

const RunRecord* process_last_run() { return runs.last_run ? &*runs.last_run : nullptr; }

std::size_t stack_in_use() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* base = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  char here = 0;
  auto top = reinterpret_cast<std::uintptr_t>(base) + size;
  auto now = reinterpret_cast<std::uintptr_t>(&here);
  return top > now ? top - now : 0;
}

std::size_t heap_free_bytes() { return mallinfo2().fordblks; }

void process_reset() { runs = {}; }

}  // namespace machine
