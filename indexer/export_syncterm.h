// The listing as a SyncTERM dialing directory: one section per board with a
// telnet address a caller's terminal can reach, named by the board's line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace indexer {

// A section name is at most this long (the door's name of a board).
inline constexpr std::size_t syncterm_name_width = 60;

// Why a host is no place for a caller's terminal (a loopback or private
// address, written as a number or as localhost), or empty. Names are not
// looked up.
std::string_view syncterm_refused_host(std::string_view host);

// Writes the directory of the listing file `listing_name` to `out`, all of
// it or, when the listing cannot be read, nothing; false then, with the
// report line in `why`. `boards` is set to the sections written.
bool export_syncterm(std::string_view listing_name, std::FILE* out, std::string& why, long& boards);

}  // namespace indexer
