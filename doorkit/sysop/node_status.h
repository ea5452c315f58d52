// The node status list (Alt-M) and the flagged file names of the More prompt.
#pragma once

#include <string>
#include <string_view>

#include "machine/core/short_string.h"

namespace kit {

// The node status's state, with its start value.
struct NodeStatus {
  machine::ShortString<255> flagged_list;
  // The record written last (its DOS name), and what it says the door does.
  std::string record_name;
  std::string doing;
};
extern NodeStatus node_state;

// The list for the caller and the local screen: PCBoard's node status file,
// or without one (a drop-file run) the doors running from this board folder,
// from their status records. False when there is neither to show.
bool node_status();

// A drop-file run's status record, `ringdoor.nod` beside its drop file (the
// node's folder): the door's process, board folder, node, caller, what it is
// doing and since when, a line each. Written at the start and on each
// change of activity, removed at the end; one whose process is gone is not
// listed. A PCBoard or LOCAL run keeps none.
void node_activity(std::string_view doing);
struct NodeRecord {
  long pid = 0;
  std::string board, node, caller, doing, since;
};
// The record at the host path `path`, when it is there and its door runs.
bool node_record_read(const std::string& path, NodeRecord& record);
void node_record_remove();
// The other doors' records are looked for in the folders beside this node's.
constexpr std::string_view kNodeRecordName = "ringdoor.nod";
void flag_files();

void node_status_reset();

}  // namespace kit
