// ringindex's three files: the BLT file read, the listing record file and
// ac.idx written.
#pragma once

#include <string_view>

#include "listing/record_file.h"
#include "listing/records.h"

namespace indexer {

inline listing::RecordFile listing_output;
inline listing::RecordFile index_output;

// Opens the bulletin first, so that a mistyped name leaves the outputs of
// the last run as they were; then creates both outputs. Throws RunError.
void open_files(std::string_view blt_name, std::string_view listing_name);
// Throws RunError when a write fails.
void write_index(const listing::IndexEntry& entry);
void write_listing(std::string_view area_code, std::string_view line_1, std::string_view line_2);
// The bulletin, ac.idx and the listing record file, in that order. Throws
// RunError when what was buffered cannot be written.
void close_files();
// On a failure: hands what was written to the system and closes everything,
// reporting nothing.
void abandon_files();
void files_reset();

}  // namespace indexer
