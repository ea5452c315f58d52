// The lookup's child and the pipe it answers through. The child writes 'A'
// and each address as a length byte and that many bytes of its sockaddr, or
// 'E' and why; its end of the pipe closes when it exits.
#include "machine/net/resolver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace machine {

namespace {

// More addresses than any board has; the rest are not read.
constexpr std::size_t kMostAddresses = 16;
constexpr std::size_t kMostAnswer = 1 + kMostAddresses * (1 + sizeof(sockaddr_storage)) + 512;

// The resolver's state, its start values written once.
struct Resolver {
  ResolverState state = ResolverState::idle;
  pid_t child = -1;
  int fd = -1;
  std::string host;
  std::string answer;
  std::vector<RemoteAddress> addresses;
  std::string why;
};
Resolver resolver;

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void child_lookup(const std::string& host, int port, int answer_fd) {
  // Dies with the door; keeps nothing of the door's (the caller's line is
  // not held open by it) but its answer pipe.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD, SIGWINCH, SIGALRM})
    ::sigaction(sig, &dfl, nullptr);
  if (int null_fd = ::open("/dev/null", O_RDWR); null_fd >= 0) {
    for (int fd = 0; fd < 3; ++fd)
      if (fd != answer_fd) ::dup2(null_fd, fd);
    if (null_fd > 2 && null_fd != answer_fd) ::close(null_fd);
  }
  if (answer_fd > 3) ::close_range(3, static_cast<unsigned>(answer_fd - 1), 0);
  ::close_range(static_cast<unsigned>(answer_fd + 1), ~0U, 0);
  std::vector<RemoteAddress> found;
  std::string why = remote_lookup(host, port, found);
  std::string out;
  if (!why.empty()) {
    out = "E" + why;
  } else {
    out = "A";
    for (std::size_t i = 0; i < found.size() && i < kMostAddresses; ++i) {
      out += static_cast<char>(found[i].length);
      out.append(reinterpret_cast<const char*>(&found[i].address), found[i].length);
    }
  }
  write_all(answer_fd, out);
  ::_exit(0);
}

void reap() {
  if (resolver.child > 0) {
    int status = 0;
    while (::waitpid(resolver.child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  resolver.child = -1;
  if (resolver.fd >= 0) ::close(resolver.fd);
  resolver.fd = -1;
}

void fail(std::string why) {
  resolver.state = ResolverState::failed;
  resolver.addresses.clear();
  resolver.why = std::move(why);
}

// The child's whole answer, read byte by byte at its offsets.
void take_answer() {
  const std::string& a = resolver.answer;
  if (a.empty()) return fail(resolver.host + " cannot be found (the lookup ended without an answer)");
  if (a[0] == 'E') return fail(a.substr(1));
  resolver.addresses.clear();
  std::size_t at = 1;
  while (at < a.size()) {
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(a[at]));
    if (length == 0 || length > sizeof(sockaddr_storage) || at + 1 + length > a.size()) break;
    RemoteAddress r;
    std::memcpy(&r.address, a.data() + at + 1, length);
    r.length = static_cast<socklen_t>(length);
    resolver.addresses.push_back(r);
    at += 1 + length;
  }
  resolver.state = ResolverState::found;
  resolver.why.clear();
}

}  // namespace

ResolverState resolver_start(const std::string& host, int port) {
  resolver_stop();
  resolver.host = host;
  resolver.answer.clear();
  resolver.addresses.clear();
  resolver.why.clear();
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    fail(host + " cannot be looked up now (" + std::strerror(errno) + ")");
    return resolver.state;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    child_lookup(host, port, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    fail(host + " cannot be looked up now (" + std::strerror(errno) + ")");
    return resolver.state;
  }
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  resolver.child = pid;
  resolver.fd = pipe_fds[0];
  resolver.state = ResolverState::looking;
  return resolver.state;
}

ResolverState resolver_step() {
  if (resolver.state != ResolverState::looking) return resolver.state;
  char buffer[1024];
  for (;;) {
    ssize_t n = ::read(resolver.fd, buffer, sizeof buffer);
    if (n > 0) {
      if (resolver.answer.size() < kMostAnswer)
        resolver.answer.append(buffer, std::min(static_cast<std::size_t>(n), kMostAnswer - resolver.answer.size()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return resolver.state;
    // The end of the pipe: the child has exited.
    reap();
    take_answer();
    return resolver.state;
  }
}

ResolverState resolver_state() { return resolver.state; }
int resolver_fd() { return resolver.state == ResolverState::looking ? resolver.fd : -1; }
const std::vector<RemoteAddress>& resolver_addresses() { return resolver.addresses; }
const std::string& resolver_why() { return resolver.why; }

void resolver_stop() {
  if (resolver.child > 0) ::kill(resolver.child, SIGKILL);
  reap();
  if (resolver.state == ResolverState::looking) resolver.state = ResolverState::idle;
}

}  // namespace machine
