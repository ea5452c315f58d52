// Stub: replaced by the node status list and file flagging.
#include "doorkit/sysop/node_status.h"

namespace kit {
machine::ShortString<255> flagged_list;
void node_status() {}
void flag_files() {}
void node_status_reset() { flagged_list.clear(); }
}  // namespace kit
