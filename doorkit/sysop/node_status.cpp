// The node status list for Alt-M, and the file names a caller flags at the
// More prompt.
#include "doorkit/sysop/node_status.h"

#include <string>

#include "doorkit/console/colour.h"
#include "doorkit/console/line_input.h"
#include "doorkit/console/output.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/support/helpers.h"
#include "platform/dos_file.h"

namespace kit {

namespace {

// The node status's state, with its start value.
struct NodeStatus {
  machine::ShortString<255> flagged_list;
};
NodeStatus node_state;

}  // namespace

machine::ShortString<255>& flagged_list = node_state.flagged_list;

namespace {

// Byte 0 is the status code, 2 to 3 the node, 4 to 28 and 29 to 52 the two caller texts: 29 + 24 =
// 53.
constexpr int kNodeRecord = 53;

std::string status_text(char code) {
  switch (code) {
    case 'A': return "Available for Chat";
    case 'D': return "Out of Code in Door";
    case 'E': return "Entering a Message";
    case 'G': return "Chatting with Group";
    case 'L': return "Drop to DOS Pending";
    case 'T': return "Transferring a File";
    case 'U': return "Unavailable for Chat";
    case ' ': return "No Caller this Node";
    default: return "Chatting";
  }
}

}  // namespace

bool node_status() {
  int handle = platform::dos_open(node_status_path, 0);
  if (handle == -1) return false;
  new_line();
  display_line("Node          Status                     Caller");
  display_line("----   ---------------------   -------------------------");
  char record[kNodeRecord];
  // A short read ends the list, so a cut-off last record is not shown.
  while (platform::dos_read(handle, record, kNodeRecord) == kNodeRecord) {
    if (record[2] == ' ') continue;
    // Skips the record instead of returning, so the loop still runs on to the close of the handle.
    if (more_check()) continue;
    display_space();
    display_in_red(std::string_view(record + 2, 2));
    display_spaces(4);
    // Padding keeps the columns under their headings: 1 + 2 + 4 puts the status at column 8, and
    // 21 + 3 more puts the caller at column 32.
    display_in_green(pad_to(status_text(record[0]), 21));
    display_spaces(3);
    display_in_cyan(trim_right(std::string_view(record + 4, 25)));
    if (record[29] != ' ') display_text(" (" + trim_right(std::string_view(record + 29, 24)) + ")");
    new_line();
  }
  platform::dos_close(handle);
  return true;
}

// Names already waiting in command_line skip the prompt. "U" alone empties the list, other text is
// added after a blank, and command_line is cleared so the same words are not taken again as input.
void flag_files() {
  if (command_line.empty()) {
    if (!flagged_list.empty()) display_line("Flagged files: " + flagged_list.str());
    prompt_with_none("Filename(s) to flag:", "(U)nflag, ");
  }
  if (command_line.empty()) return;
  if (command_line == "U") {
    flagged_list.clear();
  } else {
    if (!flagged_list.empty()) flagged_list.push_back(' ');
    flagged_list.append(command_line);
  }
  command_line.clear();
}

// Assigned in place, so the flagged_list reference stays bound to live state.
void node_status_reset() { node_state = {}; }

}  // namespace kit
