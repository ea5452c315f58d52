// ringdoor --attach [NODE]: the current terminal becomes the console of a
// door that runs headless: its screen drawn here, the sysop's keys sent there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// Ctrl-]: leaves the door running and gives the terminal back.
constexpr std::uint8_t kDetachKey = 29;

// A name `ringdoor --attach` accepts: what console_node_name keeps, and the
// NODE.PID form of a second door on a node.
bool attach_node_valid(std::string_view node);
// The nodes whose doors answer in the socket folder, sorted.
std::vector<std::string> attach_running_nodes(const std::string& folder);

// Runs the attach client; the program's exit code (0 when the door ended or
// the sysop detached).
int attach_run(std::string_view node, bool extra_arguments);

}  // namespace machine
