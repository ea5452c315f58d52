// The node status list for Alt-M, and the file names a caller flags at the
// More prompt.
#include "doorkit/sysop/node_status.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/door.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "machine/dos/process.h"
#include "platform/dos_file.h"

namespace kit {

NodeStatus node_state;

namespace {

// Bytes in one record: status letter at 0, node at 2 to 3, caller at 4 to 28, further text at 29
// to 52, so 29 + 24 = 53.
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

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it does, under
// another user. Zero and negative numbers are refused first because kill takes them as process
// groups.
bool running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The live doors of this board folder, from the records in the folders
// beside this node's (the host's node folders), in node order.
std::vector<NodeRecord> board_doors() {
  std::vector<NodeRecord> doors;
  std::error_code ignored;
  // The record's folder is this node's own; its parent is the one walked, so this door's record is
  // found along with its neighbours'. If the parent cannot be opened, the error code makes the
  // walk empty instead of throwing.
  const std::filesystem::path own = std::filesystem::path(host_file_name(node_state.record_name)).parent_path();
  const std::string board = machine::current_directory();
  for (const auto& entry : std::filesystem::directory_iterator(own.parent_path(), ignored)) {
    NodeRecord r;
    if (!entry.is_directory(ignored) || !node_record_read(entry.path() / kNodeRecordName, r)) continue;
    if (r.board == board) doors.push_back(r);
  }
  // Shorter names first puts "9" before "10", which a plain text comparison would turn round.
  std::sort(doors.begin(), doors.end(), [](const NodeRecord& a, const NodeRecord& b) {
    return a.node.size() != b.node.size() ? a.node.size() < b.node.size() : a.node < b.node;
  });
  return doors;
}

// A drop-file run keeps a record: the host has no node status file for it.
bool keeps_record() { return !door.local_mode && drop_file.drop_file_kind != DropKind::none; }

// Settled once, then kept until removal or reset. The cut keeps the separator: "C:\N3\DOOR.SYS"
// gives "C:\N3\ringdoor.nod", and a path without a folder gives the bare name.
void name_record() {
  if (!node_state.record_name.empty()) return;
  const std::size_t cut = drop_file.drop_file_path.find_last_of("/\\");
  node_state.record_name =
      (cut == std::string::npos ? "" : drop_file.drop_file_path.substr(0, cut + 1)) + std::string(kNodeRecordName);
}

bool board_doors_status() {
  // board_doors derives its folder from record_name, which is still empty if no activity was
  // reported yet.
  name_record();
  new_line();
  display_line("Node   Caller                      Doing");
  display_line("----   -------------------------   -----------------------------------------");
  for (const NodeRecord& r : board_doors()) {
    if (more_check()) continue;
    // The widths match the headings: 1 + 2 + 4 puts the caller at column 7, and 25 + 3 more puts
    // the activity at 35.
    display_space();
    display_in_red(pad_to(r.node, 2));
    display_spaces(4);
    display_in_cyan(pad_to(r.caller, 25));
    display_spaces(3);
    display_in_green(r.doing + " since " + r.since);
    new_line();
  }
  return true;
}

// The six lines must stay in the order node_record_read takes them. The time is that of the
// writing, which node_activity does only on a change, so it tells when the activity began.
void write_record() {
  int handle = platform::dos_create_own(node_state.record_name);
  if (handle == -1) return;
  const std::string text = std::to_string(::getpid()) + "\r\n" + machine::current_directory() + "\r\n" +
                           pcboard_dat.node_text + "\r\n" + user_state.user_name.str() + "\r\n" + node_state.doing +
                           "\r\n" + time_text() + "\r\n";
  platform::dos_write(handle, text.data(), static_cast<int>(text.size()));
  platform::dos_close(handle);
}

}  // namespace

void node_activity(std::string_view doing) {
  if (!keeps_record()) return;
  name_record();
  // Writing an unchanged activity again would move its "since" time forward.
  if (doing == node_state.doing) return;
  node_state.doing = doing;
  write_record();
}

bool node_record_read(const std::string& path, NodeRecord& r) {
  std::ifstream in(path, std::ios::binary);
  std::string lines[6];
  for (std::string& line : lines) {
    // Fewer than six lines, or a file that does not open, fails here before r is touched.
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  // Text that is no number gives 0, which running refuses.
  r.pid = std::strtol(lines[0].c_str(), nullptr, 10);
  r.board = lines[1];
  r.node = lines[2];
  r.caller = lines[3];
  r.doing = lines[4];
  r.since = lines[5];
  return running(r.pid);
}

void node_record_remove() {
  if (node_state.record_name.empty()) return;
  platform::dos_delete(node_state.record_name);
  // Clearing the name makes a second call do nothing.
  node_state.record_name.clear();
}

bool node_status() {
  if (keeps_record()) return board_doors_status();
  int handle = platform::dos_open(pcboard_dat.node_status_path, 0);
  if (handle == -1) return false;
  new_line();
  display_line("Node          Status                     Caller");
  display_line("----   ---------------------   -------------------------");
  char record[kNodeRecord];
  // A short read, at the end of the file or on a cut-off record, ends the list.
  while (platform::dos_read(handle, record, kNodeRecord) == kNodeRecord) {
    if (record[2] == ' ') continue;
    // Goes on reading rather than leaving, so the loop still ends at the close below.
    if (more_check()) continue;
    display_space();
    display_in_red(std::string_view(record + 2, 2));
    display_spaces(4);
    display_in_green(pad_to(status_text(record[0]), 21));
    display_spaces(3);
    display_in_cyan(trim_right(std::string_view(record + 4, 25)));
    if (record[29] != ' ') display_text(" (" + trim_right(std::string_view(record + 29, 24)) + ")");
    new_line();
  }
  platform::dos_close(handle);
  return true;
}

// Names already waiting in command_line are used without a prompt. It is emptied at the end so the
// same words are not taken again as later input.
void flag_files() {
  if (line_input.command_line.empty()) {
    if (!node_state.flagged_list.empty()) display_line("Flagged files: " + node_state.flagged_list.str());
    prompt_with_none("Filename(s) to flag:", "(U)nflag, ");
  }
  if (line_input.command_line.empty()) return;
  if (line_input.command_line == "U") {
    node_state.flagged_list.clear();
  } else {
    if (!node_state.flagged_list.empty()) node_state.flagged_list.push_back(' ');
    node_state.flagged_list.append(line_input.command_line);
  }
  line_input.command_line.clear();
}

// Forgets the record's name without deleting the file, so node_record_remove has to come first.
void node_status_reset() { node_state = {}; }

}  // namespace kit
