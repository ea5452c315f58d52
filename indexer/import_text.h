// Text taken from a board list into a bulletin line: CP437 (UTF-8 turned into
// it as a UTF-8 bulletin is), no control bytes, nothing the index builder's
// scan would take for one of its marks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace indexer {

struct ImportText {
  std::int64_t stand_ins = 0;  // characters CP437 lacks, shown by a look-alike or '?'
};
inline ImportText import_text;

// `text` as CP437 with its blanks at both ends taken off: UTF-8 when it is
// valid UTF-8 holding more than ASCII, else its bytes as they are. Control
// bytes are dropped (a tab becomes a blank), C1 controls too.
std::string import_cp437(std::string_view text);
// A bulletin line the scan reads as plain text: no run of five dashes (it
// would skip the line), no international marker (it would start that
// section), no "(" and ")" four apart at its start (it would take it for a
// board, unless `entry` says it is one). Runs of dashes are cut to four, the
// marker's first '*' becomes '+', the bracket '['.
std::string import_neutralised(std::string_view line, bool entry);
// The line text of `text` cut to `width` characters, and blanks added up to it.
std::string import_column(std::string_view text, std::size_t width);

}  // namespace indexer
