// The attach program: which door, what is said on the way, the exit code.
// The viewing itself is machine/term/console_viewer.
#include "doorkit/sysop/attach.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/sysop/node_status.h"
#include "machine/term/console.h"
#include "machine/term/console_socket.h"
#include "machine/term/console_viewer.h"

namespace kit {

namespace {

constexpr int kAttached = 0;
constexpr int kNothingToAttach = 1;
constexpr int kBadCommandLine = 2;

// Flushed at once, so the line is out of stdio's buffer before the viewer takes over the same
// terminal.
void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void complain(const std::string& line) { std::fprintf(stderr, "ringdoor: %s\n", line.c_str()); }

// Passed to console_viewer_run as a callback, so the wording follows whichever console has the
// keyboard: typist picks between the two texts.
std::string banner(const std::string& node, bool typist) {
  std::string text = " Node " + node;
  text += typist ? ": your keys go to the door." : ": watching; another console types.";
  return text + " Ctrl-] detaches, the door goes on. ";
}

// Called after console_viewer_close, so it relies on node, door_line and error keeping their
// values through the close.
std::string ending(const machine::ConsoleViewer& v, machine::ViewerEnd how) {
  using machine::ViewerEnd;
  switch (how) {
    case ViewerEnd::door_ended: return v.door_line;
    case ViewerEnd::detached: return "Detached from node " + v.node + "; the door goes on.";
    case ViewerEnd::door_gone: return "The door on node " + v.node + " went away without saying how its run ended.";
    case ViewerEnd::garbled: return "The door on node " + v.node + " sent what is not a console's screen.";
    case ViewerEnd::terminal_gone: return "The terminal went away; the door on node " + v.node + " goes on.";
    case ViewerEnd::failed: return "The attached console failed: " + std::string(std::strerror(v.error));
  }
  // Reached only by a value outside the cases above, each of which returns.
  return {};
}

// A failed stat counts as no folder, whatever the cause; a symbolic link to a folder counts as
// one, since stat follows links.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A door's socket, and what its node's status record says of its caller
// (the socket stand-in keeps it in FOLDER/nodeNODE).
std::string door_line(const std::string& folder, const std::string& node) {
  // The socket path alone is a complete line. The caller's part is added only when
  // node_record_read succeeds, which also needs the recorded process to be alive.
  std::string line = "  " + folder + "/" + node;
  kit::NodeRecord r;
  if (kit::node_record_read(folder + "/node" + node + "/" + std::string(kit::kNodeRecordName), r))
    line += "  " + r.caller + ", " + r.doing + " since " + r.since;
  return line;
}

// With no target: the only door of every folder this user may attach in,
// or the list of them.
std::string pick_any() {
  const std::string own = machine::console_socket_folder_path();
  std::vector<std::pair<std::string, std::string>> doors;  // folder, node
  for (const std::string& folder : machine::console_socket_folders())
    for (const std::string& node : machine::console_viewer_nodes(folder)) doors.emplace_back(folder, node);
  if (doors.empty()) {
    // Two reasons for an empty list: the user's own folder exists but console_socket_folder
    // refuses it, and then its error is shown, or there is simply no door.
    std::string error;
    if (is_folder(own) && machine::console_socket_folder(false, error).empty())
      complain(error);
    else
      complain("no door is running for this user");
    return {};
  }
  if (doors.size() == 1) return doors.front().first + "/" + doors.front().second;
  // Bare node names are enough only if every door is in the user's own folder, because pick_socket
  // looks a name without a slash up there. One door elsewhere makes the list show full socket
  // paths instead.
  bool all_own = true;
  for (const auto& door : doors) all_own = all_own && door.first == own;
  if (all_own) {
    std::string list;
    for (const auto& door : doors) list += " " + door.second;
    say("Doors running on the nodes:" + list);
    say("Attach to one with: ringdoor --attach NODE");
    return {};
  }
  say("Doors running:");
  for (const auto& [folder, node] : doors) say(door_line(folder, node));
  say("Attach to one with: ringdoor --attach SOCKET");
  return {};
}

// The socket to attach to: `target` names it, or the folder's only door.
// Empty (and said why) when there is none to pick.
std::string pick_socket(std::string_view target) {
  if (target.empty()) return pick_any();
  // A slash decides how the target is read: "3" is a node in the user's own folder, "/x/y" a path.
  // A path that is no folder is returned as the socket itself, unchecked; console_viewer_open
  // finds out whether a door answers there.
  const bool path = target.find('/') != std::string_view::npos;
  std::string folder;
  if (path && !is_folder(std::string(target))) return std::string(target);
  if (path) {
    // Root's way to another user's doors: their folder by name.
    folder = std::string(target);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  } else {
    folder = machine::console_socket_folder_path();
    // Tested before console_socket_folder so that a folder that does not exist gives the plain
    // message and not that call's error.
    if (!is_folder(folder)) {
      complain("no door is running for this user");
      return {};
    }
    std::string error;
    if (machine::console_socket_folder(false, error).empty()) {
      complain(error);
      return {};
    }
    return folder + "/" + std::string(target);
  }
  // Only a folder target gets this far. One door in it is taken without asking; with several, the
  // list is printed and the empty result makes attach_main exit with 1.
  std::vector<std::string> nodes = machine::console_viewer_nodes(folder);
  if (nodes.empty()) {
    complain("no door is running in " + folder);
    return {};
  }
  if (nodes.size() > 1) {
    std::string list;
    for (const std::string& n : nodes) list += " " + n;
    say("Doors running on the nodes:" + list);
    say("Attach to one with: ringdoor --attach " + folder + "/NODE");
    return {};
  }
  return folder + "/" + nodes.front();
}

}  // namespace

// The order matters: check the arguments, pick the socket, check the terminal, greet the door, and
// only then start the console. Every failure before that last step can print on an untouched
// terminal.
int attach_main(std::string_view target, bool extra_arguments) {
  const bool path = target.find('/') != std::string_view::npos;
  if (extra_arguments || (!target.empty() && !path && !machine::console_viewer_node_valid(target))) {
    complain("usage: ringdoor --attach [NODE | SOCKET | FOLDER]");
    return kBadCommandLine;
  }
  const std::string where = pick_socket(target);
  if (where.empty()) return kNothingToAttach;
  machine::ConsoleViewer v;
  // The node is what follows the last slash: "/x/y/3" gives "3".
  v.node = where.substr(where.find_last_of('/') + 1);
  // Tested after pick_socket, so a list of doors can still be printed into a pipe or file. Both
  // ends are needed: keys come from one, the screen goes to the other.
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    complain("--attach needs a terminal");
    return kNothingToAttach;
  }
  machine::ViewerStart start = machine::console_viewer_open(v, where);
  if (start != machine::ViewerStart::greeted) {
    switch (start) {
      case machine::ViewerStart::no_door:
        complain(path ? "no door answers at " + where : "no door is running on node " + v.node);
        break;
      case machine::ViewerStart::other_user:
        complain("the socket of node " + v.node + " is not a door of this user's");
        break;
      case machine::ViewerStart::turned_away: complain(v.door_line); break;
      default: complain("the door on node " + v.node + " did not answer"); break;
    }
    // The viewer is closed on this path too, after the messages that read its door_line.
    machine::console_viewer_close(v);
    return kNothingToAttach;
  }
  say("Attaching to node " + v.node + ". Ctrl-] detaches and leaves the door running.");
  machine::console_start(false);
  if (!machine::console().interactive()) {
    complain("cannot set this terminal's modes");
    machine::console_viewer_close(v);
    return kNothingToAttach;
  }
  machine::ViewerEnd how = machine::console_viewer_run(v, banner);
  machine::console_viewer_close(v);
  // Restored before the closing line is printed, so that it lands on the user's ordinary screen.
  machine::console().restore();
  say(ending(v, how));
  // Once the viewer has run, the code is 0 however it ended; only the printed line tells the
  // endings apart.
  return kAttached;
}

}  // namespace kit
