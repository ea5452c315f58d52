// The address file's lines, written and read.
#include "listing/address_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace listing {

namespace {

// Keeps each record's whole telnet address in a text file and decides whether such a file may be
// used. A writer feeds the listing's bytes through edition_add, then puts out address_file_start
// and one address_file_line per address. A reader calls own_address_file, which parses the file
// and then hashes the listing itself, accepting the file only if size and hash both agree.
// record_address then looks a board up in it, or falls back on the listing's lines when given no
// file.
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// An address file longer than this is not one the door reads.
constexpr std::size_t kMostBytes = 64 * 1024 * 1024;

bool read_hex(std::string_view text, std::uint64_t& out) {
  // address_file_start pads the hash with zeros, so 255 stands as 00000000000000ff. Sixteen digits
  // of four bits fill the 64 exactly, and the shift below loses nothing.
  if (text.size() != 16) return false;
  out = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    out = out << 4 | static_cast<std::uint64_t>(digit);
  }
  return true;
}

// Reads the whole file at `path` through `take`; false on a failure.
template <typename Take>
bool read_through(const std::string& path, Take take) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting when the path names a FIFO that has no writer.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  std::array<std::uint8_t, 64 * 1024> buffer;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!take(buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool read_number(std::string_view text, std::int64_t& out) {
  // The largest number of 18 digits, 999999999999999999, fits in 64 signed bits, so the sum below
  // cannot overflow. A sign is refused too, so the result is never negative.
  if (text.empty() || text.size() > 18) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

void edition_add(Edition& edition, const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t h = edition.hash;
  // FNV-1a takes the xor before the multiplication, and the product wraps at 64 bits. The hash
  // carries over between calls, so the same bytes give the same edition however they are split
  // into blocks.
  for (std::size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * kFnvPrime;
  edition.hash = h;
  edition.size += static_cast<std::int64_t>(count);
}

bool edition_of_file(const std::string& path, Edition& edition) {
  edition = {};
  return read_through(path, [&](const std::uint8_t* bytes, std::size_t count) {
    edition_add(edition, bytes, count);
    return true;
  });
}

std::string address_file_start(const Edition& edition) {
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(edition.hash));
  return std::string(address_file_heading) + "\nedition " + std::to_string(edition.size) + " " + hash + "\n";
}

std::string address_file_line(std::int64_t record, std::string_view address) {
  return std::to_string(record) + " " + std::string(address) + "\n";
}

bool read_address_file(const std::string& path, AddressFile& file) {
  file = {};
  std::string text;
  if (!read_through(path, [&](const std::uint8_t* bytes, std::size_t count) {
        if (text.size() + count > kMostBytes) return false;
        text.append(reinterpret_cast<const char*>(bytes), count);
        return true;
      }))
    return false;
  std::string_view rest(text);
  int line_number = 0;
  std::int64_t last_record = -1;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    // The last line needs its LF as well, so a file that stops in mid-line is refused whole.
    if (lf == std::string_view::npos) return false;
    const std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    ++line_number;
    if (line_number == 1) {
      if (line != address_file_heading) return false;
      continue;
    }
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    if (line_number == 2) {
      // For "edition 1204 " and a hash, `blank` is 7 and `second` is 4: the size is read from
      // "1204" and the hash from all that follows, so trailing text fails its length check.
      const std::string_view numbers = line.substr(blank + 1);
      const std::size_t second = numbers.find(' ');
      if (line.substr(0, blank) != "edition" || second == std::string_view::npos ||
          !read_number(numbers.substr(0, second), file.edition.size) ||
          !read_hex(numbers.substr(second + 1), file.edition.hash))
        return false;
      continue;
    }
    std::int64_t record = 0;
    const std::string_view address = line.substr(blank + 1);
    // Starting from -1 lets record 0 through. Since records must strictly increase, the emplace
    // below never meets a duplicate.
    if (!read_number(line.substr(0, blank), record) || record <= last_record || address.empty() ||
        address.size() > address_text_limit)
      return false;
    last_record = record;
    file.addresses.emplace(record, std::string(address));
  }
  return line_number >= 2;
}

bool own_address_file(const std::string& listing_path, AddressFile& file) {
  std::error_code error;
  // Symbolic links are resolved first, because the suffix goes on the real file's name and not on
  // the link's.
  const std::filesystem::path real = std::filesystem::canonical(listing_path, error);
  if (error) return false;
  if (!read_address_file(real.string() + std::string(address_file_suffix), file)) return false;
  Edition edition;
  return edition_of_file(listing_path, edition) && edition.size == file.edition.size &&
         edition.hash == file.edition.hash;
}

bool record_address(const ListingRecord& record, std::int64_t position, const AddressFile* file,
                    TelnetAddress& address) {
  if (file != nullptr) {
    auto it = file->addresses.find(position);
    // A record missing from the file has no address, and its listing lines are not tried.
    return it != file->addresses.end() && telnet_address_in(it->second, address) == AddressFound::found;
  }
  for (const std::string* line : {&record.line_1, &record.line_2}) {
    // The first line with an address decides: if that address was cut, the answer is false and the
    // second line is not tried.
    if (telnet_address_in(*line, address) == AddressFound::found) return telnet_address_whole(address, line->size());
  }
  return false;
}

}  // namespace listing
