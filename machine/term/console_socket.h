// The attachable console: a headless door offers its local screen and takes
// sysop keys on a Unix socket that only its own user (or root) may use. The
// viewer that attaches to it is console_viewer.h.
//
// Folder: $XDG_RUNTIME_DIR/ringvale when that is set, else /tmp/ringvale-UID;
// 0700 and owned by the user, or it is not used. One socket per node, named
// after the node. Messages both ways are a type byte, a 16-bit little-endian
// length and the payload:
//   door -> viewer  'H' role ('T' types, 'W' watches) then the node name
//                   'P' the page: cursor row, cursor column, 25x80 (char, attr)
//                   'B' the bell;  'E' one line saying how the run ended
//   viewer -> door  'A' (empty) first: a connection that sends it is a viewer;
//                   one that only looks whether a door answers is not
//                   'K' one key: character code, scan code
// The oldest viewer types; the others watch, and the next oldest types when it
// leaves. A viewer that stops reading is skipped: at most one message waits
// for it, and once that has left it gets the page as it is then.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "machine/pc/video.h"

namespace machine {

constexpr char kViewerTypes = 'T';
constexpr char kViewerWatches = 'W';
// Size of a page message's payload.
constexpr std::size_t kPageBytes = 2 + kScreenRows * kScreenColumns * 2;

// A peer may attach when it runs as the door's own user or as root; the
// viewer (console_viewer.h) holds the door to the same rule.
bool console_peer_allowed(uid_t peer, uid_t own);
// The node as a socket name: letters, digits, '-' and '_' kept, at most 32;
// empty when nothing is left.
std::string console_node_name(std::string_view text);
// A character a node's name may hold: ASCII letters, digits, - and _.
bool console_node_char(char c);
// The socket folder's name, whether or not it exists.
std::string console_socket_folder_path();
// The socket folder, made when `create` and checked for owner and mode.
// Empty with `error` set when it cannot be used.
std::string console_socket_folder(bool create, std::string& error);

// The folder of the doors the system starts (the socket units run the door
// with XDG_RUNTIME_DIR=/run).
constexpr std::string_view kSystemSocketFolder = "/run/ringvale";
// Every socket folder this user may attach in: its own; the system's when
// it is this user's, or for root; and for root every other user's
// ($XDG_RUNTIME_DIR of /run/user/UID, /tmp/ringvale-UID). Each a folder of
// mode 0700, not a link.
std::vector<std::string> console_socket_folders();

// True when a door answers on the socket at `where`.
bool console_socket_alive(const std::string& where);
// Connects to the socket at `where`; -1 with errno set when it cannot.
int console_socket_connect(const std::string& where);

// Message framing, shared by the door and the attach client.
void console_message(std::string& out, char type, std::string_view payload);
// Takes the first whole message out of `buffer`; false when none is complete.
bool console_take_message(std::string& buffer, char& type, std::string& payload);
void console_page_payload(const VideoPage& page, std::string& out);
bool console_page_from_payload(std::string_view payload, VideoPage& page);

// The console is headless by choice of console_start: a socket may be offered.
void console_socket_enable();
// Why console_socket_open could not offer the console, for the sysop's
// report (the machine writes no diagnostics of its own: standard error may be
// the caller's).
const std::string& console_socket_open_error();
// Listens for viewers of `node`. A stale socket of that name is replaced; one
// that a running door holds makes the name NODE.PID. False (and a line on
// standard error) when no socket could be offered.
bool console_socket_open(std::string_view node);
// The socket's path; empty when none is offered.
const std::string& console_socket_path();
int console_socket_viewer_count();

// The listener and the viewers are watched by the one wait (machine/core/wait.h),
// which takes in new viewers and keys, and hands out waiting output when
// there is room. Frames come from console_present's frame listeners.
// Takes in new viewers (at most every 100 ms) and keys without waiting: for
// the headless console's read_input during busy output.
void console_socket_read();
// The frame for every viewer that has taken the last one; a skipped one is
// made up when it has.
void console_socket_present(const VideoPage& page);
void console_socket_bell();
// Tells the viewers how the run ended (`how`, e.g. "the caller was logged
// off"), closes them and removes the socket. Safe to call more than once.
void console_socket_close(std::string_view how = {});

void console_socket_reset();

}  // namespace machine
