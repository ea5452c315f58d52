/*
 * Names the console socket after the node and opens it; when that fails with a reason, the reason
 * is noted for standard error.
 */
#include "doorkit/sysop/console_offer.h"

#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "machine/term/console_socket.h"

namespace kit {

std::string console_node() {
  if (pcboard_dat.multi_node) {
    std::string name = machine::console_node_name(trim_right(pcboard_dat.node_text));
    // An empty name falls through to the single-node choice.
    if (!name.empty()) return name;
  }
  return door.local_mode ? "local" : "1";
}

void offer_console() {
  if (machine::console_socket_open(console_node())) return;
  const std::string& why = machine::console_socket_open_error();
  if (!why.empty()) note_for_stderr(why);
}

}  // namespace kit
