// The sysop console offered to `ringdoor --attach` when the door has no
// terminal of its own.
#pragma once

#include <string>

namespace kit {

// The node the console socket is named after: the node text of a multi-node
// board, "local" for a LOCAL run, otherwise "1" (a single-node board's node).
std::string console_node();
// Offers the console when it is headless (nothing happens otherwise).
void offer_console();

}  // namespace kit
