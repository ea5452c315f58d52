/*
 * Turns a nodelist into boards for the bulletin. import_nodelist reads blocks, joins them into
 * lines and hands those within the length limit to import_nodelist_line, which splits a line at
 * its commas and passes a usable node to import_board. Node lines do not name their zone or net,
 * so the last ones seen are kept in one file-wide state: lines must come in file order, with
 * nodelist_reset between two lists. A bad line is reported and passed over, while a failed open or
 * read throws ImportError.
 */
#include "indexer/import_nodelist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "codepage/cp437.h"
#include "indexer/import_bulletin.h"

namespace indexer {

namespace {

constexpr std::size_t kFields = 7;  // keyword to baud; the flags follow
constexpr char kCtrlZ = '\x1a';

struct Nodelist {
  std::int64_t zone = 0;  // of the last Zone line, 0 before one
  std::int64_t net = 0;
  bool in_points = false;  // after a Boss line: the points of one node
};
Nodelist nodelist;

// The parts are views into `text` and live no longer than it does. Empty parts are kept: "a,,b"
// gives three and an empty text gives one, so callers may read part 0 without a test.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Underscores stand for blanks.
std::string spaced(std::string_view field) {
  std::string text(field);
  for (char& c : text)
    if (c == '_') c = ' ';
  return text;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Gives -1 for anything but one to nine digits, a length that keeps the sum far from overflow. No
// sign is accepted, so -1 cannot be a real result.
std::int64_t number_of(std::string_view text) {
  if (!all_digits(text) || text.size() > 9) return -1;
  std::int64_t n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

bool same_word(std::string_view a, std::string_view b) { return codepage::same_letters(a, b); }

// The flag's value after its name: "ITN:host:port" gives "host:port".
bool flag_value(std::string_view flag, std::string_view name, std::string_view& value) {
  // The name must be followed by the end or a ':', so "ITNX" is not taken for "ITN".
  if (flag.size() < name.size() || !same_word(flag.substr(0, name.size()), name)) return false;
  if (flag.size() == name.size()) {
    value = {};
    return true;
  }
  if (flag[name.size()] != ':') return false;
  value = flag.substr(name.size() + 1);
  return true;
}

}  // namespace

NodelistFlags nodelist_flags(std::string_view flags) {
  NodelistFlags found;
  std::string ina;
  std::string itn_host;
  int itn_port = 23;
  for (std::string_view flag : split(flags, ',')) {
    std::string_view value;
    if (flag_value(flag, "INA", value)) {
      if (ina.empty()) ina = std::string(value);
    } else if (flag_value(flag, "ITN", value) && !found.telnet) {
      found.telnet = true;
      // ITN:port, ITN:host or ITN:host:port.
      std::size_t colon = value.rfind(':');
      std::string_view last = colon == std::string_view::npos ? value : value.substr(colon + 1);
      // A last part of digits is a port: "ITN:2323" gives port 2323 and no host, "ITN:bbs:2323"
      // gives both, and "ITN:bbs" takes the other branch and keeps port 23.
      if (all_digits(last) && number_of(last) >= 0) {
        const std::int64_t port = number_of(last);
        // Port 70000 becomes -1, which lets the caller warn and still keep the board.
        itn_port = port >= 1 && port <= 65535 ? static_cast<int>(port) : -1;
        itn_host = colon == std::string_view::npos ? std::string() : std::string(value.substr(0, colon));
      } else {
        itn_host = std::string(value);
      }
    }
  }
  if (!found.telnet) return found;
  // Chosen after the loop because INA may come after ITN; a host in ITN itself wins.
  found.host = itn_host.empty() ? ina : itn_host;
  found.port = itn_port;
  return found;
}

void import_nodelist_line(std::string_view line, std::int64_t number, std::string_view name, std::int64_t zone) {
  const std::string place = std::string(name) + ":" + std::to_string(number);
  if (line.empty() || line[0] == ';') return;
  std::vector<std::string_view> fields = split(line, ',');
  const std::string_view keyword = fields[0];
  if (same_word(keyword, "Boss")) {
    nodelist.in_points = true;
    return;
  }
  if (fields.size() < kFields) {
    import_fault(place, "a node line of " + std::to_string(fields.size()) + " fields, fewer than the " +
                            std::to_string(kFields) +
                            " of keyword,number,name,location,sysop,phone,baud; passed over");
    return;
  }
  const std::int64_t node = number_of(fields[1]);
  if (node < 0) {
    import_fault(place, "node number \"" + std::string(fields[1].substr(0, 20)) + "\" is not a number; passed over");
    return;
  }
  bool pvt = false;
  bool hold = false;
  bool down = false;
  if (same_word(keyword, "Zone")) {
    // Zone sets the net too, so nodes before the first Region or Host have one. After "Zone,2" and
    // "Host,280", node 5 is placed as 2:280/5.
    nodelist.zone = node;
    nodelist.net = node;
    nodelist.in_points = false;
  } else if (same_word(keyword, "Region") || same_word(keyword, "Host")) {
    nodelist.net = node;
    nodelist.in_points = false;
  } else if (same_word(keyword, "Pvt")) {
    pvt = true;
  } else if (same_word(keyword, "Hold")) {
    hold = true;
  } else if (same_word(keyword, "Down")) {
    down = true;
  } else if (!keyword.empty() && !same_word(keyword, "Hub") && !same_word(keyword, "Point")) {
    import_fault(place, "unknown keyword \"" + std::string(keyword.substr(0, 20)) + "\"; passed over");
    return;
  }
  // Tested after the keyword is handled, so the Zone line of an unwanted zone still moves the
  // state on. With a filter set, nodes before any Zone line have zone 0 and are passed over too.
  if (zone != 0 && nodelist.zone != zone) {
    ++import_counts.other_zones;
    return;
  }
  ImportedBoard board;
  board.name = spaced(fields[2]);
  board.place = place + " (" + std::to_string(nodelist.zone) + ":" + std::to_string(nodelist.net) + "/" +
                std::to_string(node) + ")";
  if (down) return import_leave_out(LeftOut::down, board.place, board.name);
  if (hold) return import_leave_out(LeftOut::hold, board.place, board.name);
  board.location = spaced(fields[3]);
  board.sysop = spaced(fields[4]);
  if (all_digits(fields[6])) board.speed = std::string(fields[6]);
  const std::string_view phone = fields[5];
  const std::vector<std::string_view> parts = split(phone, '-');
  // An unpublished phone leaves the number empty but keeps the board, which may still have a
  // telnet address.
  const bool unpublished = pvt || same_word(phone, "-Unpublished-") || phone.empty() || parts[0] == "000";
  if (!unpublished) {
    bool digits = true;
    for (std::string_view part : parts) digits = digits && all_digits(part);
    std::string rest;
    for (std::size_t i = 1; i < parts.size(); ++i) rest += parts[i];
    // "1-212-555-1234" has "212" in parts[1] and "2125551234" in `rest`, giving area code 212 and
    // number 555-1234.
    if (digits && parts[0] == "1" && parts.size() >= 3 && parts[1].size() == 3 && rest.size() == 10 &&
        parts[1][0] >= '2') {
      board.area_code = std::string(parts[1]);
      board.number = rest.substr(3, 3) + "-" + rest.substr(6);
    } else if (digits && parts.size() >= 2) {
      // Other all-digit phones keep their grouping: "44-20-79460000" becomes "+44 20 79460000".
      board.number = "+" + std::string(parts[0]);
      for (std::size_t i = 1; i < parts.size(); ++i) board.number += " " + std::string(parts[i]);
    } else {
      board.number = std::string(phone);
    }
  }
  if (fields.size() > kFields) {
    // The fields are views into `line`, so the pointer difference is the offset of the eighth
    // field, and the flags go on uncut with their commas.
    const std::size_t flags_at = static_cast<std::size_t>(fields[kFields].data() - line.data());
    const NodelistFlags flags = nodelist_flags(line.substr(flags_at));
    if (flags.telnet && flags.host.empty())
      import_warn(board.place, "ITN without a host (no INA); no telnet address");
    if (flags.telnet && flags.port < 0) import_warn(board.place, "ITN with a port past 65535; no telnet address");
    if (flags.telnet && flags.port > 0) {
      board.host = flags.host;
      board.port = flags.port;
    }
  }
  import_board(board);
}

void import_nodelist(const std::string& path, std::int64_t zone) {
  nodelist_reset();
  const bool standard_input = path == "-";
  int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The bare path as the place lets run_import tell a list that never opened from one that broke
  // off at some line.
  if (fd < 0) throw ImportError{path, std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw ImportError{path, "is a folder"};
  }
  const std::string name = standard_input ? "standard input" : path;
  std::vector<char> block(64 * 1024);
  std::string line;
  bool too_long = false;
  std::int64_t number = 0;
  bool finished = false;
  auto end_line = [&] {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (too_long) {
      import_fault(name + ":" + std::to_string(number),
                   "a line of more than " + std::to_string(nodelist_line_limit) + " bytes; passed over");
    } else {
      import_nodelist_line(line, number, name, zone);
    }
    line.clear();
    too_long = false;
  };
  while (!finished) {
    ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      if (!standard_input) ::close(fd);
      throw ImportError{name + ":" + std::to_string(number + 1), std::strerror(error)};
    }
    if (got == 0) break;
    std::string_view data(block.data(), static_cast<std::size_t>(got));
    // Ctrl-Z ends the text: what comes before it is still handled, and nothing more is read.
    if (std::size_t z = data.find(kCtrlZ); z != std::string_view::npos) {
      data = data.substr(0, z);
      finished = true;
    }
    while (!data.empty()) {
      std::size_t lf = data.find('\n');
      std::string_view piece = data.substr(0, lf);
      if (!too_long) {
        // The extra byte leaves room for a '\r', which end_line takes off. Once a line is too long
        // its later pieces are dropped, so `line` stays bounded until the line feed comes.
        if (line.size() + piece.size() > nodelist_line_limit + 1) {
          too_long = true;
          line.clear();
        } else {
          line.append(piece);
        }
      }
      if (lf == std::string_view::npos) break;
      end_line();
      data.remove_prefix(lf + 1);
    }
  }
  if (!line.empty() || too_long) end_line();
  if (!standard_input) ::close(fd);
}

void nodelist_reset() { nodelist = Nodelist{}; }

}  // namespace indexer
