#include "doorkit/comm/board_connection.h"

#include <vector>

#include "doorkit/caller_io/key_input.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/sysop_keys.h"
#include "machine/core/wait.h"
#include "machine/line/caller_terminal.h"
#include "machine/net/remote_address.h"
#include "platform/screen.h"

namespace kit {

namespace {

// A connection's state, with its start values.
struct BoardRun {
  std::string mirror_bytes;  // its room kept from one mirror to the next
  bool opened = false;
  bool ended = false;
  bool local_key_typed = false;  // in a LOCAL run the sysop is the caller
  std::int64_t caller_bytes_seen = 0;
};
BoardRun board_run;

// The sysop's screen shows what the board sent the caller.
void mirror() {
  std::string& bytes = board_run.mirror_bytes;
  relay_take_mirror(bytes);
  if (bytes.empty()) return;
  platform::dos_output_write(bytes);
  platform::dos_output_flush();
}

// The relay's side of the duty loop: the pump runs in each wait, the duties
// between them.
bool relay_turn(void*) {
  const RelayState state = relay_pump();
  mirror();
  board_run.opened = board_run.opened || state == RelayState::open;
  board_run.ended = state == RelayState::ended;
  return board_run.ended;
}

bool relay_local_key(std::uint8_t key, void*) {
  relay_send(key);
  if (pcboard_sys_state.local_connect) board_run.local_key_typed = true;
  return false;
}

// A sysop's function key during the relay: the caller's line is the kit's
// again for it (a chat reads the caller's keys), the relay paused.
bool relay_function_key(std::uint8_t scan, void*) {
  relay_pause(true);
  sysop_key(scan);
  relay_pause(false);
  return false;
}

bool relay_caller_active(void*) {
  const bool typed = board_run.local_key_typed || relay_caller_bytes() != board_run.caller_bytes_seen;
  board_run.local_key_typed = false;
  board_run.caller_bytes_seen = relay_caller_bytes();
  return typed;
}

// The keyboard time-out counts once bytes pass.
bool relay_idle_counts(void*) { return relay_state() == RelayState::open; }

// While connecting, the wait wakes for the relay's own deadlines too.
void relay_sleep(void*) { machine::machine_idle(relay_wait_ms()); }

}  // namespace

std::string board_refused_at_once(const std::string& host, int port, bool allow_local) {
  std::vector<machine::RemoteAddress> numeric;
  if (!machine::remote_numeric(host, port, numeric)) return {};
  return machine::remote_check(host, allow_local, numeric);
}

BoardConnection board_connect(const std::string& host, int port, bool allow_local, int timeout_ms,
                              const RelayOptions& options) {
  relay_configure(options);
  machine::TelnetClientState telnet;
  telnet.terminal_type = machine::caller_terminal.caller_terminal_type;
  telnet.columns = machine::caller_terminal.caller_columns;
  telnet.rows = machine::caller_terminal.caller_rows;
  board_run = {};
  relay_start(host, port, allow_local, pcboard_sys_state.local_connect ? -1 : comm.com_port, timeout_ms, telnet);
  DutyLoop loop;
  loop.turn = relay_turn;
  loop.local_key = relay_local_key;
  loop.function_key = relay_function_key;
  loop.watch_carrier = true;
  loop.active = relay_caller_active;
  loop.idle_counts = relay_idle_counts;
  loop.sleep = relay_sleep;
  keep_duties(loop);
  relay_stop();
  BoardConnection result;
  result.opened = board_run.opened;
  result.end = relay_end_reason();
  result.why = relay_end_why();
  result.dropped = relay_dropped();
  mirror();
  return result;
}

void board_connection_reset() { board_run = {}; }

}  // namespace kit
