/*
 * Turns a listing file into a dialing directory by reading its records in order and giving each
 * board with an acceptable telnet address a section of its own. The whole directory is built in
 * memory and written only after the listing has been read to its end without an error, so a failed
 * read leaves the output untouched. Hosts pass through the refusal check before a section is
 * named, so a refused board takes up no name. Names and comments are converted from CP437 to UTF-8
 * on the way.
 */
#include "indexer/export_syncterm.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "codepage/cp437.h"
#include "indexer/run_error.h"
#include "listing/record_file.h"
#include "listing/records.h"
#include "listing/telnet_address.h"
#include "machine/net/remote_address.h"

namespace indexer {

namespace {

// The listing's CP437 as UTF-8, control bytes left out, blanks trimmed.
std::string utf8_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) continue;
    if (b < 0x80) {
      out += c;
    } else {
      out += codepage::cp437_glyph(b);
    }
  }
  const std::size_t start = out.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return out.substr(start, out.find_last_not_of(' ') - start + 1);
}

// The door's name of a board: its first line, trimmed, cut to 60.
std::string board_name(std::string_view line) {
  std::size_t start = 0;
  std::size_t end = line.size();
  while (start < end && static_cast<std::uint8_t>(line[start]) <= 32) ++start;
  while (end > start && static_cast<std::uint8_t>(line[end - 1]) <= 32) --end;
  // The cut is made on CP437 bytes, before conversion, so it can't split a UTF-8 character; the
  // result may take more than 60 bytes.
  std::string_view name = line.substr(start, std::min(end - start, syncterm_name_width));
  std::string section = utf8_text(name);
  // A bracket would end the section's name early.
  for (char& c : section) {
    if (c == '[') c = '(';
    if (c == ']') c = ')';
  }
  if (!section.empty() && section[0] == ';') section[0] = ':';
  return section;
}

// Only ASCII letters are folded. Host names are compared and section names kept unique in this
// form.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = codepage::ascii_lower(c);
  return out;
}

}  // namespace

// An empty result means the host is accepted. A name that parses as neither an IPv4 nor an IPv6
// address ends up there too, unless it is a form of localhost.
std::string_view syncterm_refused_host(std::string_view host) {
  const std::string name = folded(host);
  if (name == "localhost" || name == "localhost." || name.ends_with(".localhost") || name.ends_with(".localhost."))
    return "a loopback address";
  // The door's own table judges an address; inet_aton takes the short forms
  // too (127.1), as a resolver would.
  sockaddr_in v4{};
  if (::inet_aton(name.c_str(), &v4.sin_addr) != 0) {
    v4.sin_family = AF_INET;
    const auto* address = reinterpret_cast<const sockaddr*>(&v4);
    return machine::address_is_local(address) ? machine::address_refusal(address).what : std::string_view();
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, name.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    const auto* address = reinterpret_cast<const sockaddr*>(&v6);
    return machine::address_is_local(address) ? machine::address_refusal(address).what : std::string_view();
  }
  return {};
}

bool export_syncterm(std::string_view listing_name, std::FILE* out, std::string& why, long& boards) {
  boards = 0;
  listing::RecordFile file;
  if (int error = listing::open_listing_file(file, listing_name); error != 0) {
    why = run_error_text({error, std::string(listing_name), {}});
    return false;
  }
  std::string text =
      "; SyncTERM dialing directory: the boards of " + utf8_text(listing_name) + " with a telnet address\n";
  std::unordered_set<std::string> names;
  listing::ListingRecord record;
  while (listing::read_listing_record(file, record)) {
    listing::TelnetAddress address;
    // The second line is searched only when the first gives no address, so a refused host in the
    // first line drops the board.
    if (listing::telnet_address_in(record.line_1, address) != listing::AddressFound::found &&
        listing::telnet_address_in(record.line_2, address) != listing::AddressFound::found)
      continue;
    if (!syncterm_refused_host(address.host).empty()) continue;
    std::string name = board_name(record.line_1);
    if (name.empty()) name = address.host;
    // Section names are unique without regard to case.
    std::string section = name;
    // The insert is both test and reservation, and the loop ends once it succeeds. Three boards
    // named Owl, OWL and owl become Owl, OWL (2) and owl (3). The number is added after the cut,
    // so it can take a name past 60.
    for (int n = 2; !names.insert(folded(section)).second; ++n) section = name + " (" + std::to_string(n) + ")";
    text += "\n[" + section + "]\n";
    text += "\tConnectionType=Telnet\n";
    text += "\tAddress=" + address.host + "\n";
    text += "\tPort=" + std::to_string(address.port) + "\n";
    std::string comment = utf8_text(record.line_2);
    if (!comment.empty()) text += "\tComment=" + comment + "\n";
    ++boards;
  }
  // The read loop stops in the same way at the end and on an error; only this field tells them
  // apart, and it is taken before the file is closed.
  const int read_error = file.error;
  listing::close_record_file(file);
  if (read_error != 0) {
    why = run_error_text({read_error, std::string(listing_name), {}});
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), out);
  // The result of fwrite is not looked at: a failed write leaves the stream's error flag set, and
  // the flush brings out failures of bytes still buffered, such as a full disk.
  if (std::fflush(out) != 0 || std::ferror(out) != 0) {
    why = std::string("ringindex: standard output: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace indexer
