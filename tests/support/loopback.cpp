/*
 * Provides connected TCP sockets on the loopback address, so tests can play door and caller within
 * one process.
 */
#include "tests/support/loopback.h"

#include <netinet/in.h>

#include <sys/socket.h>
#include <unistd.h>
#include <cstdint>

namespace test {

// The port is left at 0, so the system picks a free one, and getsockname then reports it. `port`
// is set only on success.
int loopback_listener(int& port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

// The connection completes in the listener's queue, so connect returns before accept is called and
// one thread can do both. The caller owns both descriptors; after a failure `caller` may still be
// open.
bool loopback_pair(int& door, int& caller) {
  door = caller = -1;
  int port = 0;
  int listener = loopback_listener(port);
  if (listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  caller = socket(AF_INET, SOCK_STREAM, 0);
  if (caller >= 0 && connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    door = accept(listener, nullptr, nullptr);
  close(listener);
  return door >= 0;
}

}  // namespace test
