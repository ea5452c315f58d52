// The BLT file, read once from top to bottom as DOS text: a line ends at CR LF
// or at a lone LF, a Ctrl-Z byte ends the file. Lines are cut to 80
// characters and the rest skipped, in a buffer of fixed size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "machine/short_string.h"

namespace indexer {

inline constexpr std::size_t bulletin_line_capacity = 80;
using BulletinLine = machine::ShortString<bulletin_line_capacity>;

// 0, or the DOS error number of the failed open. A name that does not exist
// as written is also looked for without regard to case in its folder, as DOS
// would find it.
int bulletin_open(std::string_view name);
// True when no character is left before the end of the file or a Ctrl-Z.
bool bulletin_at_end();
// The next line, cut to 80 characters (empty at the end of the file). The
// view lies in the read buffer: it lasts until the next call of either
// function, as both may refill the buffer.
std::string_view bulletin_next_line();
// The same, kept.
void bulletin_read_line(BulletinLine& line);
// True when `path` names the open bulletin itself.
bool bulletin_is_file(std::string_view path);
void bulletin_close();
void bulletin_reset();

}  // namespace indexer
