// The caller's connection to a board: the relay started for the caller's
// line, the door's duties kept round it by the one duty loop, the sysop's
// screen showing what the board sends. The application picks the board and
// says what to tell the caller; this does the rest.
#pragma once

#include <cstdint>
#include <string>

#include "doorkit/comm/relay.h"

namespace kit {

// What became of a connection.
struct BoardConnection {
  bool opened = false;  // the board was reached
  RelayEnd end = RelayEnd::none;
  std::string why;           // for a refusal or a failure
  std::int64_t dropped = 0;  // caller's bytes lost, the board not reading
};

// Why a board given by number cannot be reached (one of its addresses is
// refused), or empty; a name is judged only once it has been looked up,
// while connecting.
std::string board_refused_at_once(const std::string& host, int port, bool allow_local);

// Connects the caller (or, in a LOCAL run, the sysop) to `host`:`port` and
// relays until either side ends it, the escape is typed or the session is
// over, giving up after `timeout_ms` while connecting. The board is told the
// caller's terminal type and window size.
BoardConnection board_connect(const std::string& host, int port, bool allow_local, int timeout_ms,
                              const RelayOptions& options);

void board_connection_reset();

}  // namespace kit
