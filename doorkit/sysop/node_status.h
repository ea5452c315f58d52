// The node status list (Alt-M) and the flagged file names of the More prompt.
#pragma once

#include "machine/short_string.h"

namespace kit {

extern machine::ShortString<255>& flagged_list;

// The list for the caller and the local screen; false when there is no
// node status file to show.
bool node_status();
void flag_files();

void node_status_reset();

}  // namespace kit
