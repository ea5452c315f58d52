// The check's results file, written a line at a time and read back.
#include "listing/check_results.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "listing/address_file.h"

namespace listing {

namespace {

// Turns the outcome of each address check into one line of text and back. check_result_line and
// read_check_result_line are the two directions of the format and must change together.
// read_check_results goes through the whole file in blocks and keeps each line's offset and length
// in place of its preview; read_check_result_at later uses that place to fetch a single line with
// its preview. Both tables here are indexed by CheckFailure's value, so their order must follow
// the enum's.
constexpr std::array<std::string_view, 6> kWords = {"-", "refused", "no-answer", "not-found", "closed", "barred"};
constexpr std::array<std::string_view, 6> kTexts = {
    "", "refused", "no answer", "name not found", "closed at once", "an address not checked"};
// A host as telnet_address reads one is at most 255 characters; a preview
// at most three bytes a byte. A longer line is not one of ours.
constexpr std::size_t kLongestLine = 64 + 255 + 3 * preview_limit;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// '-' alone is the field of no preview, so a preview's '-' is escaped.
bool plain(std::uint8_t c) { return c > ' ' && c < 0x7F && c != '%' && c != '-'; }

// A blank becomes %20, '-' becomes %2D and '%' becomes %25, so an escaped preview holds no blank
// or LF that could end its field or line early.
void escape_into(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (plain(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// The preview's bytes into `out`, or only their form checked when `out` is
// null; false for a broken escape or a preview too long.
bool unescape(std::string_view text, std::string* out) {
  // `count` goes up once per decoded byte while `i` skips the two digits of an escape, so the
  // limit applies to the preview itself: "A%2D" is four characters but counts as 2. Bytes that
  // escape_into would have escaped are refused when they stand bare.
  if (out != nullptr) out->clear();
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++count) {
    char byte = text[i];
    if (byte != '%') {
      if (!plain(static_cast<std::uint8_t>(byte))) return false;
    } else {
      if (i + 2 >= text.size()) return false;
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high < 0 || low < 0) return false;
      byte = static_cast<char>(high << 4 | low);
      i += 2;
    }
    if (out != nullptr) *out += byte;
  }
  return count <= preview_limit;
}

// The next blank-separated field of `rest`.
std::string_view field(std::string_view& rest) {
  // With no blank left, substr takes all that remains and `rest` becomes empty. Further calls then
  // give empty fields, which read_number refuses, so a line with too few fields fails. Two blanks
  // in a row also give an empty field.
  const std::size_t blank = rest.find(' ');
  std::string_view f = rest.substr(0, blank);
  rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
  return f;
}

int open_read(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string_view check_failure_word(CheckFailure failure) { return kWords[static_cast<std::size_t>(failure)]; }
std::string_view check_failure_text(CheckFailure failure) { return kTexts[static_cast<std::size_t>(failure)]; }

std::string check_key(std::string_view host, int port) { return std::string(host) + " " + std::to_string(port); }

std::string check_result_line(const CheckResult& r) {
  std::string line = check_key(r.host, r.port);
  // This order is the file's order, and read_check_result_line fills its fields by the same
  // sequence. The host is written unescaped, so it must hold no blank.
  for (std::int64_t n :
       {r.tried, static_cast<std::int64_t>(r.answered), r.last_answered, r.down_since, r.attempts, r.successes}) {
    line += ' ';
    line += std::to_string(n);
  }
  line += ' ';
  line += check_failure_word(r.failure);
  line += ' ';
  if (r.preview.empty())
    line += '-';
  else
    escape_into(line, r.preview);
  line += '\n';
  return line;
}

bool read_check_result_line(std::string_view line, CheckResult& r, bool with_preview) {
  r = {};
  std::string_view rest = line;
  const std::string_view host = field(rest);
  std::int64_t port = 0;
  // The fields must be taken from left to right, as each call to field moves `rest` on. The port
  // is read as 64 bits and checked against 1 to 65535 before it is narrowed to int.
  if (host.empty() || host.size() > 255 || !read_number(field(rest), port) || port < 1 || port > 65535) return false;
  r.host = host;
  r.port = static_cast<int>(port);
  std::int64_t answered = 0;
  for (std::int64_t* n : {&r.tried, &answered, &r.last_answered, &r.down_since, &r.attempts, &r.successes})
    if (!read_number(field(rest), *n)) return false;
  if (answered > 1) return false;
  r.answered = answered == 1;
  const std::string_view word = field(rest);
  bool known = false;
  // The word's index is the CheckFailure value, the reverse of check_failure_word.
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i] == word) {
      r.failure = static_cast<CheckFailure>(i);
      known = true;
    }
  }
  // The two fields must agree: an answered try goes with "-", a failed one with a reason.
  if (!known || r.answered != (r.failure == CheckFailure::none)) return false;
  // The preview is all that remains, not one more field, so an extra field or a trailing blank
  // shows up as a blank in it and is refused.
  const std::string_view preview = rest;
  if (preview.empty() || preview.find(' ') != std::string_view::npos) return false;
  if (preview == "-") return true;
  if (!with_preview) {
    r.preview = " ";  // marks that there is one; read_check_results clears it
    return unescape(preview, nullptr);
  }
  return unescape(preview, &r.preview);
}

bool read_check_results(const std::string& path, CheckResults& results) {
  results = {};
  const int fd = open_read(path);
  if (fd < 0) return false;
  std::array<char, 64 * 1024> buffer;
  // Holds the start of a line whose LF is in a later block; a line that lies within one block is
  // parsed in place, without a copy.
  std::string line;
  std::int64_t at = 0;          // the file offset of buffer's first byte
  std::int64_t line_start = 0;  // of `line`
  bool heading = true;
  bool ok = true;
  auto take = [&](std::string_view whole) {
    if (heading) {
      heading = false;
      return whole == check_results_heading;
    }
    CheckEntry entry;
    if (!read_check_result_line(whole, entry.result, false)) return false;
    entry.has_preview = !entry.result.preview.empty();
    entry.result.preview.clear();
    entry.offset = line_start;
    entry.length = static_cast<std::int64_t>(whole.size());
    // If an address has two lines, the later one wins. The key is built before the call, while
    // `entry` still has its host, since std::move alone moves nothing.
    results.entries.insert_or_assign(check_key(entry.result.host, entry.result.port), std::move(entry));
    return true;
  };
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    std::int64_t chunk_at = at;
    while (ok && !chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        line.append(chunk);
        // Checked while the LF is still to come, so that a file without line ends cannot make
        // `line` grow with the file's size.
        ok = line.size() <= kLongestLine;
        break;
      }
      if (line.empty()) {
        ok = take(chunk.substr(0, lf));
      } else {
        line.append(chunk.substr(0, lf));
        ok = line.size() <= kLongestLine && take(line);
        line.clear();
      }
      // Offsets count the LF. The heading has 17 characters, so its LF is at 17 and the first
      // result starts at 18. A line carried over from an earlier block keeps the `line_start` it
      // had there.
      chunk_at += static_cast<std::int64_t>(lf + 1);
      chunk.remove_prefix(lf + 1);
      line_start = chunk_at;
    }
    if (!ok) break;
    at += n;
  }
  ::close(fd);
  // Refuses an empty file, which never reached the heading, and one whose last line lacks its LF.
  // Entries already gathered are dropped, so a failure leaves no partial results.
  if (!ok || heading || !line.empty()) {
    results = {};
    return false;
  }
  return true;
}

bool read_check_result_at(const std::string& path, const CheckEntry& entry, CheckResult& result) {
  // Bounds the length before it sizes the string below.
  if (entry.length < 0 || static_cast<std::size_t>(entry.length) > kLongestLine) return false;
  const int fd = open_read(path);
  if (fd < 0) return false;
  std::string line(static_cast<std::size_t>(entry.length), '\0');
  std::size_t done = 0;
  while (done < line.size()) {
    // A read may give fewer bytes than asked for, so each turn continues at `done`. If the file
    // ends first, the loop stops and the length comparison below fails.
    ssize_t n = ::pread(fd, line.data() + done, line.size() - done, entry.offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The file may have been replaced since `entry` was made, leaving another line at this offset.
  // The line must therefore parse and also name the same host and port.
  return done == line.size() && read_check_result_line(line, result, true) &&
         check_key(result.host, result.port) == check_key(entry.result.host, entry.result.port);
}

}  // namespace listing
