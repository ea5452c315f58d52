// The one pass over the BLT file: every board entry becomes a listing record,
// every change of area code an index entry and a code on the screen.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "indexer/bulletin.h"
#include "machine/core/short_string.h"

namespace indexer {

// Lines holding "-----" are skipped (line_marks, line_scan.h).
// From the line holding this marker on, every line starts an entry.
inline constexpr std::string_view international_marker = "*** International Numbers Follow ***";
// Boards of this code before the first board of any other are not taken.
inline constexpr std::string_view leading_area_code = "801";
// Area codes printed on one screen row.
inline constexpr int codes_per_row = 13;

using AreaCode = machine::ShortString<3>;

// The line last read, as bulletin_next_line gave it.
inline std::string_view current_line;
inline AreaCode current_area_code;
inline AreaCode previous_area_code;
inline bool international = false;
inline bool other_code_seen = false;
// Wider than the 16-bit positions of ac.idx, so that the totals stay right
// and a position past them is caught rather than wrapped.
inline std::int64_t next_position = 0;
inline std::int64_t record_count = 0;
inline std::int64_t area_code_count = 0;
inline int column_count = 0;

// An area code listed in more than one run: a lookup shows only its first.
struct RepeatedCode {
  AreaCode code;
  std::int64_t line;  // of the first board of its second run
};
inline std::vector<RepeatedCode> repeated_codes;  // in the order met
// Codes whose first run starts past the groups the door keeps: lookups never
// find them. In the order met.
inline std::vector<AreaCode> unreachable_codes;

// Reads the BLT file to its end. Throws RunError.
void scan_bulletin();
// Takes a board entry whose first line is the current line.
void take_entry();
void scan_reset();

}  // namespace indexer
