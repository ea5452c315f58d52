// The boards an import takes from a list, and the bulletin written from them
// for the index builder: grouped by area code, the international section
// last. The entries wait in a spool file, not in memory, and nothing reaches
// the output until the list has been read to its end (or to a fault that
// stops the reading), so the output is never a bulletin cut short.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace indexer {

// A board as a list gives it. Texts are the list's own (UTF-8 or CP437).
struct ImportedBoard {
  std::string place;  // where the list gives it, for messages: "line 12"
  std::string name;
  std::string location;
  std::string sysop;
  std::string speed;
  std::string software;
  std::string area_code;  // three digits of a North American number, else empty
  std::string number;     // after the area code for those; for others in full; or empty
  std::string host;       // the telnet host, empty when there is none
  int port = 23;
};

enum class LeftOut : std::uint8_t { down, hold, unreachable, duplicate };

// A fault that stops the reading of the list: `place` names where.
struct ImportError {
  std::string place;
  std::string what;
};

// Entries a bulletin may list: past them the dedup table of fixed size is full.
inline constexpr std::int64_t import_board_limit = 49152;

struct ImportCounts {
  std::int64_t boards = 0;         // taken into the bulletin
  std::int64_t international = 0;  // of them, in the international section
  std::int64_t area_codes = 0;     // groups of North American boards
  std::int64_t down = 0;
  std::int64_t hold = 0;
  std::int64_t unreachable = 0;
  std::int64_t duplicate = 0;
  std::int64_t other_zones = 0;  // nodes outside the zone asked for
  std::int64_t faults = 0;       // entries or places that could not be read
};
inline ImportCounts import_counts;
// Where warnings go (standard error, unless a test says otherwise).
inline std::FILE* import_messages = stderr;

// Throws ImportError when the spool cannot be made.
void import_start();
// Throws ImportError when the spool cannot be written or the bulletin would
// list more than import_board_limit boards.
void import_board(const ImportedBoard& board);
void import_leave_out(LeftOut why, std::string_view place, std::string_view name);
// A list's text quoted in a message: at most 60 bytes, not cut inside a
// UTF-8 character. (Control bytes are left out of every message.)
std::string import_quoted(std::string_view text);
// One line "ringindex: warning: PLACE: TEXT".
void import_warn(std::string_view place, std::string_view text);
// A fault in one entry or place: warned of and counted; the run fails at the end.
void import_fault(std::string_view place, std::string_view text);
// "telnet://HOST[:PORT]" as the door reads it, or empty when `host` and
// `port` do not make an address it would connect to.
std::string import_address_text(std::string_view host, int port);
// Writes the bulletin of every board taken to `out`, titled by `source`.
// False when `out` cannot be written.
bool import_write(std::FILE* out, std::string_view source);
// The summary line, without its line end.
std::string import_summary();
void import_reset();

}  // namespace indexer
