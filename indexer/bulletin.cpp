#include "indexer/bulletin.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codepage/cp437.h"
#include "indexer/line_scan.h"
#include "indexer/run_error.h"
#include "listing/dos_error.h"

namespace indexer {

namespace {

constexpr char ctrl_z = '\x1a';
static_assert(bulletin_line_capacity == line_scan_kept);

int bulletin_fd = -1;
std::string bulletin_name;
// Two halves, read into in turn, so that a read never lands on the line last
// handed out; each with room past its end for the scan of a line that starts
// near it.
constexpr std::size_t half_size = bulletin_read_size + line_scan_window;
constexpr int no_half = -1;
std::array<char, 2 * half_size> bulletin_buffer;
int reading_half = 0;               // the half the position is in
int last_line_half = no_half;       // the half holding the line last handed out
std::size_t bulletin_position = 0;  // in the reading half
std::size_t bulletin_end = 0;
bool bulletin_finished = false;  // end of file or Ctrl-Z reached
// Lines that crossed a read's end, gathered in turn into one or the other.
std::array<BulletinLine, 2> pieced_lines;
std::size_t next_pieced = 0;
bool charset_decided = false;
off_t file_offset = 0;               // of the next read
std::array<off_t, 2> half_offset{};  // in the file, of each half's first byte
// The lines cut to 80 characters among the last two, for a second look at
// their whole.
struct CutLine {
  std::int64_t line = 0;
  off_t offset = 0;
  std::size_t length = 0;
};
std::array<CutLine, 2> cut_lines{};

// Out of line: lines past 80 characters are rare.
[[gnu::noinline]] void note_cut(off_t offset, std::size_t length) {
  cut_lines[static_cast<std::size_t>(bulletin_line_number & 1)] = {bulletin_line_number, offset, length};
}
// Blocks read ahead to see whether the rest of the file is UTF-8.
std::array<char, bulletin_read_size> look_ahead;
// A UTF-8 line kept before it becomes CP437: 80 characters of up to four bytes.
constexpr std::size_t utf8_line_bytes = 4 * bulletin_line_capacity;
constexpr char32_t byte_order_mark = 0xFEFF;

char* half_start(int half) { return bulletin_buffer.data() + half * half_size; }

// The folder entry that matches `name`'s last part without regard to case.
std::string find_without_case(const std::string& name) {
  std::size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string found;
  if (leaf.empty()) return found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, leaf.c_str()) == 0) {
      found = (slash == std::string::npos ? std::string() : folder) + entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

int open_for_reading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Every block of a bulletin in ASCII is looked through, so 64 bytes at a
// time where the processor compares 16 at once.
bool has_byte_past_ascii(const char* data, std::size_t length) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= length; i += 64) {
    const auto* p = reinterpret_cast<const __m128i*>(data + i);
    __m128i top = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                               _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    if (_mm_movemask_epi8(top) != 0) return true;
  }
#endif
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if ((word & 0x8080808080808080u) != 0) return true;
  }
  for (; i < length; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return true;
  }
  return false;
}

// The offset of the first Ctrl-Z in a block just read (its length when there
// is none), and whether a byte past ASCII stands before it: while the
// character set is undecided, one look through the block finds both.
std::size_t ascii_block_end(const char* data, std::size_t length, bool& past_ascii) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i z = _mm_set1_epi8(ctrl_z);
  for (; i + 64 <= length; i += 64) {
    const auto* p = reinterpret_cast<const __m128i*>(data + i);
    const __m128i a = _mm_loadu_si128(p);
    const __m128i b = _mm_loadu_si128(p + 1);
    const __m128i c = _mm_loadu_si128(p + 2);
    const __m128i d = _mm_loadu_si128(p + 3);
    const __m128i zs = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, z), _mm_cmpeq_epi8(b, z)),
                                    _mm_or_si128(_mm_cmpeq_epi8(c, z), _mm_cmpeq_epi8(d, z)));
    if (_mm_movemask_epi8(zs) != 0) break;
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) past_ascii = true;
  }
#endif
  for (; i < length; ++i) {
    if (data[i] == ctrl_z) return i;
    if (static_cast<unsigned char>(data[i]) >= 0x80) past_ascii = true;
  }
  return length;
}

// Feeds bytes up to a Ctrl-Z to `reader`; false at the first that is no
// UTF-8. `ended` is set when a Ctrl-Z was met.
bool valid_utf8(codepage::Utf8Reader& reader, const char* data, std::size_t length, bool& ended) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(data[i]);
    if (b == static_cast<std::uint8_t>(ctrl_z)) {
      ended = true;
      return true;
    }
    if (b < 0x80 && reader.pending == 0) continue;
    codepage::Utf8Step step = codepage::utf8_step(reader, b);
    if (step == codepage::Utf8Step::invalid || step == codepage::Utf8Step::cut_short) return false;
  }
  return true;
}

// The block just read holds the first byte past ASCII: UTF-8 when it and the
// rest of the file are valid UTF-8. The rest is read in blocks of its own
// and not kept. A bulletin that cannot be read ahead (a pipe) is judged on
// what has come.
void decide_charset(const char* block, std::size_t length) {
  charset_decided = true;
  codepage::Utf8Reader reader;
  bool ended = bulletin_finished;
  if (!valid_utf8(reader, block, length, ended)) return;
  off_t offset = file_offset;
  while (!ended) {
    ssize_t got = ::pread(bulletin_fd, look_ahead.data(), look_ahead.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == ESPIPE) break;
    if (got < 0) throw RunError{listing::error_disk_read, bulletin_name, {}};
    if (got == 0) break;
    offset += got;
    if (!valid_utf8(reader, look_ahead.data(), static_cast<std::size_t>(got), ended)) return;
  }
  bulletin_utf8 = reader.pending == 0;
}

void note_missing(char32_t code_point, std::uint8_t stand_in) {
  for (MissingCharacter& missing : missing_characters) {
    if (missing.code_point == code_point) {
      ++missing.count;
      return;
    }
  }
  if (missing_characters.size() < missing_character_limit) {
    missing_characters.push_back({code_point, bulletin_line_number, 1, stand_in});
  } else {
    ++more_missing;
  }
}

// A line of UTF-8 as CP437 into `out`, at most 80 characters; returns their
// count. `whole` says the bytes are the line's end too, so that a character
// left unfinished is a fault rather than one cut off.
std::size_t utf8_to_cp437(const char* raw, std::size_t length, bool whole, char* out) {
  codepage::Utf8Reader reader;
  std::size_t n = 0;
  auto put = [&](std::uint8_t b) { out[n++] = static_cast<char>(b); };
  auto stand_in = [&](char32_t code_point) {
    // The mark some editors put at the start of a UTF-8 file is no text.
    if (code_point == byte_order_mark && bulletin_line_number == 1 && n == 0) return;
    const std::uint8_t b = code_point == not_utf8 ? '?' : codepage::cp437_stand_in(code_point);
    note_missing(code_point, b);
    put(b);
  };
  for (std::size_t i = 0; i < length && n < bulletin_line_capacity; ++i) {
    const auto b = static_cast<std::uint8_t>(raw[i]);
    // ASCII, control codes too, is itself, as in a CP437 bulletin.
    if (b < 0x80 && reader.pending == 0) {
      put(b);
      continue;
    }
    switch (codepage::utf8_step(reader, b)) {
      case codepage::Utf8Step::more: break;
      case codepage::Utf8Step::character: {
        // Past ASCII: a code point of two bytes or more, never a control code.
        const int pc = codepage::cp437_from_code_point(reader.code_point);
        if (pc >= 0) {
          put(static_cast<std::uint8_t>(pc));
        } else {
          stand_in(reader.code_point);
        }
        break;
      }
      case codepage::Utf8Step::invalid: stand_in(not_utf8); break;
      case codepage::Utf8Step::cut_short:
        stand_in(not_utf8);
        --i;
        break;
    }
  }
  if (whole && reader.pending > 0 && n < bulletin_line_capacity) stand_in(not_utf8);
  return n;
}

// Reads the next block into the half that does not hold the line last handed
// out; false when the file is finished. A Ctrl-Z ends the file, so the block
// is cut there. Out of line, so that the common case of a byte at hand costs
// no more than a comparison.
[[gnu::noinline]] bool read_more() {
  if (bulletin_finished || bulletin_fd < 0) return false;
  int half = last_line_half == no_half ? 1 - reading_half : 1 - last_line_half;
  char* data = half_start(half);
  ssize_t got;
  do {
    got = ::read(bulletin_fd, data, bulletin_read_size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw RunError{listing::error_disk_read, bulletin_name, {}};
  half_offset[static_cast<std::size_t>(half)] = file_offset;
  const bool first_block = file_offset == 0;
  file_offset += got;
  reading_half = half;
  bulletin_position = 0;
  bulletin_end = static_cast<std::size_t>(got);
  if (got == 0) bulletin_finished = true;
  bool past_ascii = false;
  const char* z = charset_decided ? static_cast<const char*>(std::memchr(data, ctrl_z, bulletin_end))
                                  : data + ascii_block_end(data, bulletin_end, past_ascii);
  if (z != nullptr && z != data + bulletin_end) {
    bulletin_end = static_cast<std::size_t>(z - data);
    bulletin_finished = true;
  }
  if (past_ascii) decide_charset(data, bulletin_end);
  // Read as UTF-8, the mark is dropped; as CP437 it is three characters.
  if (first_block && !bulletin_utf8 && std::string_view(data, bulletin_end).starts_with(utf8_byte_order_mark)) {
    bulletin_notes.mark_as_cp437 = true;
  }
  return bulletin_position < bulletin_end;
}

// Makes at least one unread byte available; false when the file is finished.
bool fill_buffer() { return bulletin_position < bulletin_end || read_more(); }

// CRs that end no line, in the line being read.
[[gnu::noinline]] void note_lone_crs(std::int64_t count) {
  if (bulletin_notes.lone_cr_line == 0) bulletin_notes.lone_cr_line = bulletin_line_number;
  ++bulletin_notes.lone_cr_lines;
  bulletin_notes.lone_crs += count;
}

// A line that crosses the end of the buffer, is longer than the scan's
// window or holds a CR alone, gathered in its own buffer. Out of line: its
// buffer would otherwise be set up for every line.
[[gnu::noinline]] std::string_view read_line_in_pieces() {
  // One more than the line keeps, so that a CR cut off at the end is known.
  // What it keeps grows for UTF-8 when the first byte past ASCII turns up in
  // the middle of the line: all before it was ASCII, so nothing is lost.
  std::array<char, utf8_line_bytes + 1> kept{};
  std::size_t kept_length = 0;
  std::size_t length = 0;  // of the whole line, however long
  std::int64_t crs = 0;
  char last = '\0';
  off_t line_offset = -1;
  while (fill_buffer()) {
    if (line_offset < 0)
      line_offset = half_offset[static_cast<std::size_t>(reading_half)] + static_cast<off_t>(bulletin_position);
    const char* start = half_start(reading_half) + bulletin_position;
    std::size_t available = bulletin_end - bulletin_position;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    std::size_t piece = lf != nullptr ? static_cast<std::size_t>(lf - start) : available;
    std::size_t keep = (bulletin_utf8 ? utf8_line_bytes : bulletin_line_capacity) + 1;
    std::size_t room = keep > kept_length ? keep - kept_length : 0;
    std::size_t take = piece < room ? piece : room;
    std::memcpy(kept.data() + kept_length, start, take);
    kept_length += take;
    length += piece;
    crs += std::count(start, start + piece, '\r');
    if (piece > 0) last = start[piece - 1];
    bulletin_position += piece;
    if (lf != nullptr) {
      ++bulletin_position;  // the LF itself
      break;
    }
  }
  // The CR of a CR LF (or of a CR just before the end) is no character.
  if (last == '\r') {
    --length;
    --crs;
    if (kept_length > length) kept_length = length;
  }
  if (length > bulletin_line_capacity) note_cut(line_offset, length);
  if (crs > 0) note_lone_crs(crs);
  BulletinLine& line = pieced_lines[next_pieced];
  next_pieced = 1 - next_pieced;
  if (bulletin_utf8) {
    std::array<char, bulletin_line_capacity> converted;
    kept_length = utf8_to_cp437(kept.data(), kept_length, kept_length == length, converted.data());
    line.assign(std::string_view(converted.data(), kept_length));
  } else {
    line.assign(std::string_view(kept.data(), kept_length));
  }
  last_line_half = no_half;
  return line.view();
}

}  // namespace

int bulletin_open(std::string_view name) {
  bulletin_close();
  bulletin_name = std::string(name);
  std::string path = bulletin_name;
  int fd = open_for_reading(path);
  if (fd < 0 && errno == ENOENT) {
    std::string other = find_without_case(path);
    if (!other.empty()) fd = open_for_reading(other);
  }
  if (fd < 0) return listing::dos_error_code(errno, listing::FileCall::open, path);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return listing::error_access_denied;
  }
  bulletin_fd = fd;
  reading_half = 0;
  last_line_half = no_half;
  bulletin_position = 0;
  bulletin_end = 0;
  bulletin_finished = false;
  bulletin_line_number = 0;
  file_offset = 0;
  half_offset = {};
  cut_lines = {};
  charset_decided = bulletin_charset != BulletinCharset::automatic;
  bulletin_utf8 = bulletin_charset == BulletinCharset::utf8;
  missing_characters.clear();
  more_missing = 0;
  bulletin_notes = {};
  return 0;
}

bool bulletin_at_end() { return !fill_buffer(); }

std::string_view bulletin_next_line() {
  ++bulletin_line_number;
  // Most lines lie whole in the buffer: they are handed out from there. A
  // UTF-8 line past ASCII is made anew, as CP437.
  if (fill_buffer()) {
    const char* start = half_start(reading_half) + bulletin_position;
    const std::size_t end = line_end(start);
    // A line end found past the bytes read is one from an earlier read; a CR
    // must have its LF read with it.
    const std::size_t available = bulletin_end - bulletin_position;
    if (end < line_scan_window && end < available) {
      const std::size_t next = start[end] == '\r' ? end + 2 : end + 1;
      if (next <= available && start[next - 1] == '\n' &&
          (!bulletin_utf8 || !has_byte_past_ascii(start, std::min(end, bulletin_line_capacity)))) {
        const off_t line_offset =
            half_offset[static_cast<std::size_t>(reading_half)] + static_cast<off_t>(bulletin_position);
        bulletin_position += next;
        if (end > bulletin_line_capacity) note_cut(line_offset, end);
        last_line_half = reading_half;
        return std::string_view(start, std::min(end, bulletin_line_capacity));
      }
    }
  }
  return read_line_in_pieces();
}

void bulletin_read_line(BulletinLine& line) { line.assign(bulletin_next_line()); }

bool bulletin_line_cut(std::int64_t line_number) {
  return line_number > 0 && cut_lines[static_cast<std::size_t>(line_number & 1)].line == line_number;
}

WholeLine bulletin_whole_line(std::int64_t line_number, std::size_t most, std::string& out) {
  const CutLine& cut = cut_lines[static_cast<std::size_t>(line_number & 1)];
  if (line_number <= 0 || cut.line != line_number) return WholeLine::not_cut;
  out.resize(std::min(cut.length, most));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(bulletin_fd, out.data() + done, out.size() - done, cut.offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  if (done == 0) return WholeLine::unreadable;
  return WholeLine::read;
}

std::int64_t bulletin_size() {
  struct stat st {};
  if (bulletin_fd < 0 || ::fstat(bulletin_fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

bool bulletin_is_file(std::string_view path) {
  if (bulletin_fd < 0) return false;
  struct stat open_st {};
  struct stat path_st {};
  if (::fstat(bulletin_fd, &open_st) != 0) return false;
  if (::stat(std::string(path).c_str(), &path_st) != 0) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

void bulletin_close() {
  if (bulletin_fd >= 0) ::close(bulletin_fd);
  bulletin_fd = -1;
}

void bulletin_reset() {
  bulletin_close();
  bulletin_name.clear();
  reading_half = 0;
  last_line_half = no_half;
  bulletin_position = 0;
  bulletin_end = 0;
  bulletin_finished = false;
  for (BulletinLine& line : pieced_lines) line.clear();
  next_pieced = 0;
  bulletin_line_number = 0;
  bulletin_charset = BulletinCharset::automatic;
  bulletin_utf8 = false;
  charset_decided = false;
  file_offset = 0;
  missing_characters.clear();
  more_missing = 0;
  bulletin_notes = {};
}

}  // namespace indexer
