// A FidoNet-style nodelist, read as a stream of lines: memory does not grow
// with its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace indexer {

// A longer line is a fault: it is passed over, and the reading goes on.
inline constexpr std::size_t nodelist_line_limit = 4096;

struct NodelistFlags {
  std::string host;  // from INA, or ITN's own
  int port = 23;
  bool telnet = false;  // an ITN flag
};

// The internet flags of a node's flag fields (from the 8th field on).
NodelistFlags nodelist_flags(std::string_view flags);

// Takes the nodes of the nodelist at `path` (standard input for "-"), only
// those of zone `zone` when it is not 0. Throws ImportError when the file
// cannot be read.
void import_nodelist(const std::string& path, std::int64_t zone);
// One line of it (without its line end), as line `number` of `name`.
void import_nodelist_line(std::string_view line, std::int64_t number, std::string_view name, std::int64_t zone);
// Back to the start of a nodelist: no zone or net seen.
void nodelist_reset();

}  // namespace indexer
