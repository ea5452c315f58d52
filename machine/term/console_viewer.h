// The attachable console's viewer side, the client of console_socket.h: a
// door's pages drawn on this terminal, the sysop's keys sent to it. What the
// program says about it is the kit's (doorkit/sysop/attach.*).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/pc/video.h"

namespace machine {

// Ctrl-]: leaves the door running and gives the terminal back.
constexpr std::uint8_t kDetachKey = 29;

// A socket name a viewer accepts: what console_node_name keeps, and the
// NODE.PID form of a second door on a node.
bool console_viewer_node_valid(std::string_view node);
// The nodes whose doors answer in the socket folder, sorted.
std::vector<std::string> console_viewer_nodes(const std::string& folder);

enum class ViewerStart {
  greeted,      // the door sent its role and its screen
  no_door,      // nothing listens there
  other_user,   // the door runs as a user this one may not attach to
  turned_away,  // the door said why (`door_line`)
  silent,       // the door said nothing in time
};

enum class ViewerEnd {
  door_ended,     // the door said how its run ended (`door_line`)
  detached,       // the sysop pressed Ctrl-]
  door_gone,      // the connection closed without a word
  garbled,        // what came is not a console's messages
  terminal_gone,  // this terminal went away
  failed,         // the wait failed (`error`)
};

struct ConsoleViewer {
  int fd = -1;
  std::string node;       // as the door names itself
  std::string door_line;  // the door's last words, made printable
  int error = 0;
  // Inside the session:
  std::string in;   // bytes of an unfinished message
  std::string out;  // keys the door has not yet taken
  VideoPage door_page;
  bool have_page = false;
  bool typist = false;
  bool ended = false;
  std::int64_t banner_until = 0;
};

// The banner shown over row 2 for a while: the node, and whether this
// console types or watches.
using ViewerBanner = std::string (*)(const std::string& node, bool typist);

// Connects to the socket at `where`, checks who runs the door there and
// waits for its greeting.
ViewerStart console_viewer_open(ConsoleViewer& v, const std::string& where);
// Draws the door on the console (started by the caller) and sends it the
// keys until the door ends or the sysop detaches.
ViewerEnd console_viewer_run(ConsoleViewer& v, ViewerBanner banner);
void console_viewer_close(ConsoleViewer& v);

}  // namespace machine
