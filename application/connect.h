// Connecting a caller to a board of the listing that carries a telnet
// address: the main menu's C, for a sysop who turns it on with CONNECT=ON.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace app {

// The connect settings, their start values written once.
struct Connect {
  bool connect_on = false;        // setting CONNECT
  bool connect_local_on = false;  // setting CONNECT_LOCAL: private and loopback addresses too
  // How long a board has to answer.
  std::int32_t connect_timeout_ms = 10000;
  // Setting CONNECT_ESCAPE: the key a caller presses twice to come back, its
  // place among connect_escape_words (Ctrl-] twice works whatever it is).
  int connect_escape = 0;
  // Setting CONNECT_CP437: the boards' bytes are CP437, translated for a
  // UTF-8 caller; OFF passes them untouched.
  bool connect_cp437_on = false;
};
extern Connect connect_state;
std::span<const std::string_view> connect_escape_words();
// How long the board's first screen waits, unless the caller types, so the
// notice of the escape can be read.
inline constexpr int kConnectNoticeMs = 3000;

// C: asks for a text as the find does, lists the matching boards with an
// address, numbered, and connects the caller to the one chosen.
void connect_board();

// Connects the caller to `host`:`port`, shown as `name`, and relays until
// the board hangs up, the caller escapes, or the caller's session ends.
void connect_to(const std::string& name, const std::string& host, int port);

void connect_reset();

}  // namespace app
