// The BLT file, read once from top to bottom as DOS text: a line ends at CR LF
// or at a lone LF (a CR alone is a character of the line), a Ctrl-Z byte ends
// the file. Lines are cut to 80 characters and the rest skipped, in a buffer
// of fixed size. A bulletin in UTF-8 is handed out as CP437, the listing
// file's character set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/core/short_string.h"

namespace indexer {

inline constexpr std::size_t bulletin_line_capacity = 80;
// The file is read in blocks of this size, whatever its length.
inline constexpr std::size_t bulletin_read_size = 32 * 1024;
using BulletinLine = machine::ShortString<bulletin_line_capacity>;

// How the bytes are taken: as CP437 (as they are), as UTF-8 turned into
// CP437, or, by default, as UTF-8 when the whole file is valid UTF-8 and
// holds a character past ASCII. Read by bulletin_open.
enum class BulletinCharset : std::uint8_t { automatic, cp437, utf8 };
inline BulletinCharset bulletin_charset = BulletinCharset::automatic;
// The open bulletin is being read as UTF-8. Decided when the first byte past
// ASCII is read: everything before it reads the same either way, and only
// from there is the rest of the file looked through once more, in blocks.
inline bool bulletin_utf8 = false;

// A character of a UTF-8 bulletin that the PC lacks: where it was first met,
// how often, and the byte the listing has for it.
struct MissingCharacter {
  char32_t code_point;  // not_utf8 for bytes that are no UTF-8 at all
  std::int64_t line;
  std::int64_t count;
  std::uint8_t stand_in;
};
inline constexpr char32_t not_utf8 = 0xFFFFFFFF;
// One warning each, in the order met; a bulletin with more kinds than this
// has the rest counted in more_missing, so memory stays bounded.
inline constexpr std::size_t missing_character_limit = 32;
inline std::vector<MissingCharacter> missing_characters;
inline std::int64_t more_missing = 0;

// Bytes read as they are, though the sysop hardly meant them so: each can
// hide a board, so the run names each kind once, at the first line holding it.
struct BulletinNotes {
  bool mark_as_cp437 = false;      // line 1 begins with a UTF-8 byte-order mark read as CP437
  std::int64_t lone_cr_line = 0;   // the first line holding a CR with no LF after it, 0 for none
  std::int64_t lone_cr_lines = 0;  // lines holding one
  std::int64_t lone_crs = 0;       // such CRs in all
};
inline BulletinNotes bulletin_notes;
// The bytes of a UTF-8 byte-order mark.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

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
// 80 bytes are readable from its start, whatever its length, so that its
// marks can be looked for a block at a time (line_scan.h).
std::string_view bulletin_next_line();
// The number in the file of the line bulletin_next_line last gave, from 1.
inline std::int64_t bulletin_line_number = 0;

// The same, kept.
void bulletin_read_line(BulletinLine& line);

// One of the last two lines handed out (by its number), uncut: for a look
// that needs all of a long line (an address past column 80). Its bytes as
// the file has them, up to `most`, are read again into `out`.
enum class WholeLine { not_cut, read, unreadable };
// Whether that line (one of the last two) was longer than 80 characters.
bool bulletin_line_cut(std::int64_t line_number);
WholeLine bulletin_whole_line(std::int64_t line_number, std::size_t most, std::string& out);
// The open bulletin's size in bytes; 0 for one that has none (a pipe).
std::int64_t bulletin_size();
// True when `path` names the open bulletin itself.
bool bulletin_is_file(std::string_view path);
void bulletin_close();
void bulletin_reset();

}  // namespace indexer
