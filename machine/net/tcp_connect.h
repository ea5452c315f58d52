// The one TCP connector: a connection started without blocking, and its
// outcome once the socket is writable. The outgoing line to a board takes
// these steps over the one wait, staggered across a board's addresses; the
// host's hand-over (connect:HOST:PORT) takes them in turn, waiting on each.
#pragma once

#include <string>
#include <vector>

#include "machine/net/remote_address.h"

namespace machine {

enum class TcpStart { connected, in_progress, failed };

// Starts connecting to `address`: `fd` is the socket (non-blocking, closed
// on exec) unless it failed, when `error` holds errno and no socket is left.
TcpStart tcp_start(const RemoteAddress& address, int& fd, int& error);
// The outcome of a connection once its socket is writable: 0 when it is
// made, else the errno it failed with.
int tcp_result(int fd);
// A connection made: small writes go out at once (a caller's keys).
void tcp_no_delay(int fd);

// Connects to `addresses` one after another, waiting up to `wait_ms` for
// each: the socket, or -1 with `why` (the last failure's text).
int tcp_connect_waiting(const std::vector<RemoteAddress>& addresses, int wait_ms, std::string& why);

}  // namespace machine
