// The BLT file, read once from top to bottom as DOS text: a line ends at CR LF
// or at a lone LF, a Ctrl-Z byte ends the file. Lines are cut to 80
// characters and the rest skipped, in a buffer of fixed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/short_string.h"

namespace indexer {

inline constexpr std::size_t bulletin_line_capacity = 80;
// The file is read in blocks of this size, whatever its length.
inline constexpr std::size_t bulletin_read_size = 32 * 1024;
using BulletinLine = machine::ShortString<bulletin_line_capacity>;

// 0, or the DOS error number of the failed open. A name that does not exist
// as written is also looked for without regard to case in its folder, as DOS
// would find it.
int bulletin_open(std::string_view name);
// True when no character is left before the end of the file or a Ctrl-Z.
bool bulletin_at_end();
// The next line, cut to 80 characters (empty at the end of the file). The
// view lies in the reader's buffers, which are never refilled over the line
// last handed out: it lasts while the line after it is read (and through any
// calls of bulletin_at_end), until the call that reads the line after that.
std::string_view bulletin_next_line();
// What was seen in the line bulletin_next_line last gave while its end was
// looked for, so that the scan need not look at its bytes again. (Plain
// values rather than a returned structure: the caller would read that back
// from memory in wider pieces than it was written in, which stalls.)
inline bool line_has_separator = false;  // it holds "-----"
inline bool line_has_star = false;       // it holds a '*'
// The number in the file of the line bulletin_next_line last gave, from 1.
inline std::int64_t bulletin_line_number = 0;

// The same, kept.
void bulletin_read_line(BulletinLine& line);
// True when `path` names the open bulletin itself.
bool bulletin_is_file(std::string_view path);
void bulletin_close();
void bulletin_reset();

}  // namespace indexer
