// ringindex --import and --export: a bulletin from a board list on standard
// output, or a terminal's dialing directory from a listing.
#pragma once

namespace indexer {

// Bad input: the list could not be read whole, or some of its entries not.
inline constexpr int error_import_input = 65;
// The list cannot be opened or read at all.
inline constexpr int error_import_open = 66;
// Standard output (or the spool) cannot be written.
inline constexpr int error_import_output = 74;

// True when the command line asks for an import or an export.
bool import_asked(int argc, char** argv);
// Runs it; returns the exit code.
int import_command(int argc, char** argv);

}  // namespace indexer
