/*
 * Turns the boards of a list into the text of a bulletin, sorting them on disk. import_start opens
 * the spool, import_board checks a board, drops repeats and appends the rest as fixed-size
 * entries, and import_write moves the entries by group into a second temporary file and prints
 * them from there. The calls must come in that order, then import_summary, as import_write works
 * out two of its figures, and import_reset last, since it clears the counts. All of them share one
 * global state, so only one import can run at a time.
 */
#include "indexer/import_bulletin.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "codepage/cp437.h"
#include "indexer/import_text.h"
#include "indexer/scan.h"
#include "listing/records.h"
#include "listing/telnet_address.h"

namespace indexer {

namespace {

constexpr std::size_t kWidth = listing::line_capacity;
// A spooled entry: its group (two bytes), then each line as a length byte
// and 79 characters.
constexpr std::size_t kEntrySize = 2 + 2 * (1 + kWidth);
constexpr int kGroups = 1001;  // 000 to 999, then the international section
constexpr int kInternational = 1000;
constexpr int kLeadingGroup = 801;
constexpr std::size_t kTableSize = std::size_t{1} << 16;
// Keeps the table at most about three quarters full: 49152 * 4 = 196608 = 65536 * 3. The probe in
// seen_before ends only at an empty slot or a match, so the limit cannot be raised without the
// table. The table size must stay a power of two, as slots are picked by masking.
static_assert(import_board_limit * 4 <= static_cast<std::int64_t>(kTableSize) * 3);
constexpr std::string_view kSecondIndent = "      ";
constexpr std::string_view kEndLine = "*** End of Directory ***";

// Entries lie in the file in the order they came; counts holds how many each group has, which is
// all import_write needs to place them.
struct Spool {
  std::FILE* file = nullptr;
  std::array<std::int32_t, kGroups> counts{};
  std::vector<std::uint64_t> seen;  // hashes of name and address, open addressing
  std::int64_t seen_count = 0;
};
Spool spool;

// FNV-1a over the text with ASCII letters lowered, so names that differ only in case hash alike.
// The hash so far is passed in, which lets calls be chained over several texts.
std::uint64_t fnv(std::uint64_t hash, std::string_view text) {
  for (char c : text) {
    hash ^= static_cast<std::uint8_t>(codepage::ascii_lower(c));
    hash *= 1099511628211u;
  }
  return hash;
}

// True when the key was there already.
bool seen_before(std::uint64_t key) {
  // Zero marks an empty slot, so a key of zero is kept as 1.
  if (key == 0) key = 1;
  std::size_t slot = key & (kTableSize - 1);
  while (spool.seen[slot] != 0) {
    if (spool.seen[slot] == key) return true;
    slot = (slot + 1) & (kTableSize - 1);
  }
  spool.seen[slot] = key;
  ++spool.seen_count;
  return false;
}

// A list's text reaches the sysop's terminal only without control bytes (an
// escape sequence in a board's name would be the terminal's command).
void message(std::string line) {
  // A null stream silences messages. Line ends within the text also become '?', so a message stays
  // on one line, while bytes from 0x80 up pass and keep UTF-8 names readable.
  if (import_messages == nullptr) return;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::fwrite(line.data(), 1, line.size(), import_messages);
  std::fputc('\n', import_messages);
}

}  // namespace

std::string import_quoted(std::string_view name) {
  constexpr std::size_t kMost = 60;
  if (name.size() > kMost) {
    // Steps back over UTF-8 continuation bytes: if a two-byte character fills bytes 59 and 60,
    // byte 60 is a continuation, cut becomes 59 and the whole character goes.
    std::size_t cut = kMost;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + std::string(name.substr(0, cut)) + "...\"";
  }
  return "\"" + std::string(name) + "\"";
}

namespace {

// Cut to `width` (at least one blank kept after it when it is cut) and
// padded: a column of the entry's first line.
std::string column(const std::string& text, std::size_t width) {
  if (text.empty()) return std::string(width, ' ');
  // A text exactly as wide as the column is cut too: 26 characters in a column of 26 lose the last
  // one, or they would touch the next column.
  return import_column(text.size() >= width ? std::string_view(text).substr(0, width - 1) : text, width);
}

std::string right_trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// With an area code the columns take 6 + 10 + 26 + 20 + 7 = 69 characters, which leaves 10 of the
// 79 for the software. A board without any number starts with its name at the left edge.
std::string first_line(const ImportedBoard& board, bool north_american) {
  std::string line;
  if (north_american) {
    line = "(" + board.area_code + ") " + column(board.number, 10);
  } else if (!board.number.empty()) {
    line = column(import_cp437(board.number), 18);
  }
  line += column(import_cp437(board.name), 26);
  line += column(import_cp437(board.location), 20);
  line += column(import_cp437(board.speed), 7);
  line += import_cp437(board.software);
  line = right_trimmed(line.substr(0, kWidth));
  return import_neutralised(line, north_american);
}

// The sysop cut rather than the address: a cut address would be another.
std::string second_line(const std::string& sysop, const std::string& address) {
  std::string line(kSecondIndent);
  if (!sysop.empty()) line += "Sysop: " + sysop;
  if (!address.empty()) {
    // Cannot go below zero, because import_board drops an address of more than 73 characters (79
    // less the indent of 6). An address of 30 leaves room for 47: the indent, "Sysop: " and 34
    // characters of the name.
    const std::size_t room = kWidth - address.size() - 2;
    if (line.size() > room) line.resize(room);
    line = right_trimmed(line);
    // When trimming leaves no sysop text the indent is put back, so the address still starts in
    // column 6 and the longest one just fits.
    line = line.size() > kSecondIndent.size() ? line + "  " : std::string(kSecondIndent);
    line += address;
  }
  return import_neutralised(right_trimmed(line.substr(0, kWidth)), false);
}

// The line must be no longer than kWidth; nothing is checked here, and a longer one would run over
// the bytes after its slot.
void put_line(std::uint8_t* at, const std::string& line) {
  at[0] = static_cast<std::uint8_t>(line.size());
  std::memcpy(at + 1, line.data(), line.size());
}

// The view points into the entry's buffer and holds only until the next entry is read into it.
std::string_view get_line(const std::uint8_t* at) {
  return std::string_view(reinterpret_cast<const char*>(at + 1), at[0]);
}

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change it.
[[noreturn]] void spool_failed() { throw ImportError{"the spool file", std::strerror(errno)}; }

// A code starting with 0 or 1 does not count, so such a board goes to the international group.
bool north_american_code(std::string_view code) {
  return code.size() == 3 && code[0] >= '2' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9' &&
         code[2] >= '0' && code[2] <= '9';
}

int group_of(std::string_view code) { return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'); }

// The groups in the order written. 801 never comes first: the scan drops
// the boards of that code before those of any other.
std::vector<int> group_order() {
  std::vector<int> order;
  for (int g = 0; g < kInternational; ++g)
    if (spool.counts[g] > 0) order.push_back(g);
  // Groups 801, 802, 900 become 802, 801, 900: only the first two change places and the rest stay
  // ascending.
  if (!order.empty() && order.front() == kLeadingGroup && order.size() > 1) std::swap(order[0], order[1]);
  // When 801 is the only group, the international one is added even with no boards of its own. The
  // order is then 801, 1000, the pair import_write takes as its sign to merge them.
  if (spool.counts[kInternational] > 0 || (order.size() == 1 && order.front() == kLeadingGroup))
    order.push_back(kInternational);
  return order;
}

// The fwrite results can be ignored because the stream's error flag stays set: a failure in an
// earlier line is seen here as well.
bool write_text(std::FILE* out, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fwrite("\r\n", 1, 2, out);
  return std::ferror(out) == 0;
}

}  // namespace

void import_start() {
  import_reset();
  spool.file = std::tmpfile();
  if (spool.file == nullptr) spool_failed();
  // seen_before indexes this table without looking at its size, so no board may be passed in
  // before this has run.
  spool.seen.assign(kTableSize, 0);
}

std::string import_address_text(std::string_view host, int port) {
  if (host.empty() || port < 1 || port > 65535) return {};
  // A colon in the host can only be part of an IPv6 address; the brackets keep it apart from the
  // colon before the port.
  const bool ipv6 = host.find(':') != std::string_view::npos;
  std::string text = "telnet://" + (ipv6 ? "[" + std::string(host) + "]" : std::string(host));
  if (port != 23) text += ":" + std::to_string(port);
  listing::TelnetAddress address;
  if (listing::telnet_address_in(text, address) != listing::AddressFound::found) return {};
  // The text is read back and must give the same host and port. A host of which the reader takes
  // only a part would otherwise be listed as a different address.
  if (address.host != host || address.port != port) return {};
  return text;
}

void import_warn(std::string_view place, std::string_view text) {
  message("ringindex: warning: " + std::string(place) + ": " + std::string(text));
}

void import_fault(std::string_view place, std::string_view text) {
  ++import_counts.faults;
  message("ringindex: " + std::string(place) + ": " + std::string(text));
}

void import_leave_out(LeftOut why, std::string_view place, std::string_view name) {
  std::string_view reason;
  switch (why) {
    case LeftOut::down:
      ++import_counts.down;
      reason = "marked down";
      break;
    case LeftOut::hold:
      ++import_counts.hold;
      reason = "on hold";
      break;
    case LeftOut::unreachable:
      ++import_counts.unreachable;
      reason = "no phone number and no telnet address";
      break;
    case LeftOut::duplicate:
      ++import_counts.duplicate;
      reason = "listed before under the same name and address";
      break;
  }
  import_warn(place, import_quoted(name) + " left out: " + std::string(reason));
}

void import_board(const ImportedBoard& board) {
  std::string address = import_address_text(board.host, board.port);
  if (!board.host.empty() && address.empty())
    import_warn(board.place, import_quoted(board.host) + " is no telnet host the door would connect to");
  std::string sysop = import_cp437(board.sysop);
  // An address longer than a line holds is no address a caller can use.
  if (address.size() + kSecondIndent.size() > kWidth) {
    import_warn(board.place,
                "the telnet address of " + import_quoted(board.name) + " is too long for a line; left off");
    address.clear();
  }
  // Tested after a bad or overlong address has been dropped, so a board that loses its address is
  // still listed if it has a number.
  if (address.empty() && board.number.empty()) {
    import_leave_out(LeftOut::unreachable, board.place, board.name);
    return;
  }
  // Only digits are compared, so 555-1234 and 555 1234 count as the same number.
  std::string digits;
  for (char c : board.number)
    if (c >= '0' && c <= '9') digits += c;
  // The zero byte keeps name and address apart: "AB" with "C" and "A" with "BC" give different
  // keys. With an address the phone number is left out of the key, so a board listed twice with
  // two numbers is a duplicate.
  const std::uint64_t key = fnv(fnv(fnv(14695981039346656037u, board.name), std::string_view("\0", 1)),
                                address.empty() ? board.area_code + digits : address);
  if (seen_before(key)) {
    import_leave_out(LeftOut::duplicate, board.place, board.name);
    return;
  }
  // The board's key is already counted here: the 49152nd distinct board passes and the next one
  // throws. Duplicates do not count towards the limit.
  if (spool.seen_count > import_board_limit)
    throw ImportError{board.place, "more than " + std::to_string(import_board_limit) +
                                       " boards to list, far more than the listing can index; take a part of the "
                                       "list (--zone)"};
  const bool north_american = north_american_code(board.area_code);
  int group = north_american ? group_of(board.area_code) : kInternational;
  if (!north_american) {
    import_warn(board.place, import_quoted(board.name) + ": " +
                                 (board.number.empty() ? std::string("no phone number")
                                                       : "phone " + board.number + " is not North American") +
                                 "; listed with the international boards");
  }
  std::array<std::uint8_t, kEntrySize> entry{};
  // Low byte first, as import_write reads it back: 801 is 0x321 and is stored as 0x21, 0x03.
  entry[0] = static_cast<std::uint8_t>(group & 0xFF);
  entry[1] = static_cast<std::uint8_t>(group >> 8);
  put_line(entry.data() + 2, first_line(board, north_american));
  put_line(entry.data() + 2 + 1 + kWidth, second_line(sysop, address));
  if (std::fwrite(entry.data(), 1, entry.size(), spool.file) != entry.size()) spool_failed();
  // Counted only once the entry is in the spool. import_write takes its file positions and the
  // number of reads from these counts, so they must match the entries exactly.
  ++spool.counts[group];
  ++import_counts.boards;
}

bool import_write(std::FILE* out, std::string_view source) {
  std::vector<int> order = group_order();
  // The 801 boards of a bulletin without any other code cannot be found by
  // their code: they are listed with the international boards.
  const bool leading_only = order.size() == 2 && order[0] == kLeadingGroup;
  if (leading_only) {
    import_warn(source, "every North American board is of area code 801, which cannot come first; " +
                            std::to_string(spool.counts[kLeadingGroup]) +
                            " boards listed with the international boards");
    // Only the group order loses 801. Its entries keep that number in the spool and get the first
    // positions below, ahead of the international ones.
    order.erase(order.begin());
  }
  // Where each group's entries start in the sorted spool.
  std::array<std::int64_t, kGroups> next{};
  std::int64_t at = 0;
  if (leading_only) {
    next[kLeadingGroup] = 0;
    at = spool.counts[kLeadingGroup];
  }
  for (int g : order) {
    // A counting sort: with 3 boards in 212, 2 in 415 and 4 international, the groups start at
    // entries 0, 3 and 5.
    next[g] = at;
    at += spool.counts[g];
  }
  import_counts.area_codes = 0;
  for (int g : order) import_counts.area_codes += g != kInternational ? 1 : 0;
  import_counts.international = spool.counts[kInternational] + (leading_only ? spool.counts[kLeadingGroup] : 0);

  std::FILE* sorted = std::tmpfile();
  // The flush and the rewind are both needed before a stream that was written can be read.
  if (sorted == nullptr || spool.file == nullptr || std::fflush(spool.file) != 0) spool_failed();
  std::rewind(spool.file);
  std::array<std::uint8_t, kEntrySize> entry{};
  for (std::int64_t i = 0; i < import_counts.boards; ++i) {
    if (std::fread(entry.data(), 1, entry.size(), spool.file) != entry.size()) spool_failed();
    const int group = entry[0] | (entry[1] << 8);
    // Each entry takes its group's next free place, so boards of one group keep the order of the
    // list. The counts leave no gaps between groups.
    const off_t offset = static_cast<off_t>(next[group]++) * static_cast<off_t>(kEntrySize);
    if (::pwrite(::fileno(sorted), entry.data(), entry.size(), offset) != static_cast<ssize_t>(entry.size()))
      spool_failed();
  }

  bool ok =
      write_text(out, import_neutralised("Ringvale directory of the boards listed in " + import_cp437(source), false)
                          .substr(0, kWidth));
  ok = ok && write_text(out, "Boards by area code; the rest at the end.");
  ok = ok && write_text(out, "");
  bool international_started = false;
  for (std::int64_t i = 0; ok && i < import_counts.boards; ++i) {
    if (::pread(::fileno(sorted), entry.data(), entry.size(), static_cast<off_t>(i * kEntrySize)) !=
        static_cast<ssize_t>(entry.size()))
      spool_failed();
    const int group = entry[0] | (entry[1] << 8);
    // True once, at the first entry of the section; in the merged case that is an 801 board. If no
    // entry belongs there, no marker is written.
    if (!international_started && (group == kInternational || (leading_only && group == kLeadingGroup))) {
      // The marker and the line after it make a record of their own.
      international_started = true;
      ok = write_text(out, "") && write_text(out, std::string(60, '-')) && write_text(out, international_marker) &&
           write_text(out, "  Boards outside North America, and boards reached by telnet only.");
    }
    ok = ok && write_text(out, get_line(entry.data() + 2)) && write_text(out, get_line(entry.data() + 3 + kWidth));
  }
  std::fclose(sorted);
  // The last line of a bulletin is never taken as an entry.
  ok = ok && write_text(out, kEndLine);
  // The flush comes first so that it always runs: an error in the last buffered bytes may show
  // only here.
  return std::fflush(out) == 0 && ok;
}

std::string import_summary() {
  const ImportCounts& c = import_counts;
  std::string text = "ringindex: " + std::to_string(c.boards) + " boards imported (" +
                     std::to_string(c.boards - c.international) + " in " + std::to_string(c.area_codes) +
                     " area codes, " + std::to_string(c.international) +
                     " international); left out: " + std::to_string(c.down) + " down, " + std::to_string(c.hold) +
                     " on hold, " + std::to_string(c.unreachable) + " without a phone number or telnet address, " +
                     std::to_string(c.duplicate) + " duplicates";
  if (c.other_zones > 0) text += ", " + std::to_string(c.other_zones) + " in other zones";
  if (c.faults > 0) text += "; " + std::to_string(c.faults) + " could not be read";
  if (import_text.stand_ins > 0)
    text += "; " + std::to_string(import_text.stand_ins) + " characters CP437 lacks shown by look-alikes";
  return text;
}

// Closing the stream also deletes the spool, as it came from tmpfile. Harmless when no import was
// started.
void import_reset() {
  if (spool.file != nullptr) std::fclose(spool.file);
  spool = Spool{};
  import_counts = ImportCounts{};
  import_text = ImportText{};
}

}  // namespace indexer
