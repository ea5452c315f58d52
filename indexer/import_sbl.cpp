/*
 * Reads a board list that is one JSON array of objects and turns its elements into boards for the
 * bulletin. import_sbl loads the file within a size limit, and import_sbl_text walks the array,
 * passing one parsed element at a time to take_board. Errors have two levels: a BoardFault costs
 * only the board it is in, while a JsonError ends the list as an ImportError, with the boards
 * before it already taken. place turns byte offsets into line and column from state that
 * import_sbl_text must set first.
 */
#include "indexer/import_sbl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codepage/cp437.h"
#include "indexer/import_bulletin.h"
#include "indexer/import_json.h"

namespace indexer {

namespace {

// A field of a board that cannot be read: the board is left out.
struct BoardFault {
  std::size_t offset;
  std::string what;
};

// The list being read, and the line of the place last named: boards are
// named in the order they come, so lines are counted once.
struct Sbl {
  // Both views belong to the caller of import_sbl_text and are good only while it runs.
  std::string_view name;
  std::string_view text;
  std::size_t line_start = 0;
  std::int64_t line = 1;
};
Sbl sbl;

// Gives name:line:column, both counted from 1 and the column in bytes. In "[\n {}" the '{' is at
// offset 3 and its line starts at 2, so it is at 2:2. Counting goes on from the last line found
// and starts over only for an offset before that line.
std::string place(std::size_t offset) {
  if (offset < sbl.line_start) {
    sbl.line_start = 0;
    sbl.line = 1;
  }
  for (std::size_t at = sbl.text.find('\n', sbl.line_start); at != std::string_view::npos && at < offset;
       at = sbl.text.find('\n', at + 1)) {
    ++sbl.line;
    sbl.line_start = at + 1;
  }
  return std::string(sbl.name) + ":" + std::to_string(sbl.line) + ":" + std::to_string(offset - sbl.line_start + 1);
}

// It does not return, so code after a kind check may rely on the kind.
[[noreturn]] void wrong_kind(const JsonValue& value, std::string_view field, std::string_view wanted) {
  throw BoardFault{value.offset, std::string(field) + " is " + std::string(json_kind_name(value.kind)) + ", not " +
                                     std::string(wanted)};
}

// The string of a member, empty when it is absent or null.
std::string text_of(const JsonValue& object, std::string_view field) {
  const JsonValue* value = json_member(object, field);
  if (value == nullptr || value->kind == JsonKind::null) return {};
  if (value->kind != JsonKind::string) wrong_kind(*value, field, "a string");
  return value->text;
}

// An array member's elements, none when it is absent or null.
const std::vector<JsonValue>& items_of(const JsonValue& object, std::string_view field) {
  // Static, so that the returned reference stays good when there is no array; otherwise it points
  // into `object` and lives as long as that does.
  static const std::vector<JsonValue> none;
  const JsonValue* value = json_member(object, field);
  if (value == nullptr || value->kind == JsonKind::null) return none;
  if (value->kind != JsonKind::array) wrong_kind(*value, field, "an array");
  return value->items;
}

const JsonValue* object_of(const JsonValue& object, std::string_view field) {
  const JsonValue* value = json_member(object, field);
  if (value == nullptr || value->kind == JsonKind::null) return nullptr;
  if (value->kind != JsonKind::object) wrong_kind(*value, field, "an object");
  return value;
}

// A whole number of a member, -1 when it is absent or null.
long number_of(const JsonValue& object, std::string_view field, long most) {
  const JsonValue* value = json_member(object, field);
  if (value == nullptr || value->kind == JsonKind::null) return -1;
  if (value->kind != JsonKind::number) wrong_kind(*value, field, "a number");
  long n = 0;
  for (char c : value->text) {
    // A sign, a point or an exponent is refused, so -1 can only mean absent. Testing `n` before it
    // grows stops a long run of digits early; with `most` 65535, "99999" passes the loop and is
    // caught after it.
    if (c < '0' || c > '9' || n > most)
      throw BoardFault{value->offset, std::string(field) + " " + value->text + " is not a whole number up to " +
                                          std::to_string(most)};
    n = n * 10 + (c - '0');
  }
  if (n > most)
    throw BoardFault{value->offset,
                     std::string(field) + " " + value->text + " is more than " + std::to_string(most)};
  return n;
}

// Dates are compared as written when both are of the form YYYY-MM-DD...
bool dated(std::string_view date) {
  return date.size() >= 10 && date[4] == '-' && date[7] == '-' &&
         date.substr(0, 4).find_first_not_of("0123456789") == std::string_view::npos;
}

// The list's own check of the board found it failing: never reached, or
// failing since it last answered.
bool marked_down(const JsonValue& board) {
  const JsonValue* entry = object_of(board, "entry");
  if (entry == nullptr) return false;
  const JsonValue* check = object_of(*entry, "autoverify");
  if (check == nullptr) return false;
  // An absent count is -1 and so meets neither half of the test below: a board without a count of
  // successes is not taken as never reached.
  const long attempts = number_of(*check, "attempts", 1L << 30);
  const long successes = number_of(*check, "successes", 1L << 30);
  if (attempts > 0 && successes == 0) return true;
  const JsonValue* success = object_of(*check, "last_success");
  const JsonValue* failure = object_of(*check, "last_failure");
  if (success == nullptr || failure == nullptr) return false;
  const std::string succeeded = text_of(*success, "on");
  const std::string failed = text_of(*failure, "on");
  // In this form the order of the text is the order of the dates: a failure on "2024-03-09" is
  // later than a success on "2024-02-28". Equal or undated values do not mark the board down.
  return dated(succeeded) && dated(failed) && failed > succeeded;
}

// Fills a local board and passes it on only at the end, so a fault halfway leaves no partial board
// behind. `index` counts from 1 and serves the messages.
void take_board(const JsonValue& value, std::size_t index) {
  const std::string where = place(value.offset) + ": board " + std::to_string(index);
  if (value.kind != JsonKind::object) {
    import_fault(where, "is " + std::string(json_kind_name(value.kind)) + ", not an object");
    return;
  }
  ImportedBoard board;
  board.place = where;
  try {
    board.name = text_of(value, "name");
    if (board.name.empty()) board.name = "(no name)";
    board.location = text_of(value, "location");
    board.software = text_of(value, "software");
    for (const JsonValue& sysop : items_of(value, "sysop")) {
      if (sysop.kind != JsonKind::object) wrong_kind(sysop, "a sysop", "an object");
      std::string name = text_of(sysop, "name");
      if (name.empty()) continue;
      if (!board.sysop.empty()) board.sysop += ", ";
      board.sysop += name;
    }
    long speed = -1;
    for (const JsonValue& service : items_of(value, "service")) {
      if (service.kind != JsonKind::object) wrong_kind(service, "a service", "an object");
      std::string protocol = text_of(service, "protocol");
      for (char& c : protocol) c = codepage::ascii_lower(c);
      const std::string address = text_of(service, "address");
      if (protocol == "telnet") {
        // Read before the test for an earlier host, so a malformed port in a later telnet service
        // still leaves the board out.
        long port = number_of(service, "port", 65535);
        if (port < 0) port = 23;
        if (!board.host.empty()) continue;  // the first telnet service is the one
        // A refused address leaves the host empty, which gives the next telnet service its chance.
        if (import_address_text(address, static_cast<int>(port)).empty()) {
          import_warn(where, import_quoted(board.name) + ": telnet service " +
                                 import_quoted(address + ":" + std::to_string(port)) +
                                 " is no address the door would connect to; passed over");
          continue;
        }
        board.host = address;
        board.port = static_cast<int>(port);
      } else if (protocol == "modem") {
        // The highest rate of all the modem services is kept, even though the number comes from
        // the first one with an address; an absent rate is -1 and loses to a real one.
        speed = std::max(speed, number_of(service, "max_rate", 1L << 30));
        if (!board.number.empty() || !board.area_code.empty()) continue;
        std::string area_code;
        std::string number;
        if (sbl_north_american(address, area_code, number)) {
          board.area_code = area_code;
          board.number = number;
        } else {
          board.number = address;
        }
      }
    }
    if (speed > 0) board.speed = std::to_string(speed);
    // Tested after the fields are read, so a down board with a malformed field counts as a fault,
    // not as down.
    if (marked_down(value)) {
      import_leave_out(LeftOut::down, where, board.name);
      return;
    }
  } catch (const BoardFault& fault) {
    // The fault's own offset points the message at the bad value instead of the start of the
    // board.
    import_fault(place(fault.offset), "board " + std::to_string(index) + " left out: " + fault.what);
    return;
  }
  import_board(board);
}

}  // namespace

// "(212) 555-1234" and "+1 212 555 1234" both give area code 212 and number 555-1234. Other
// characters, such as letters, make it fail, and the two results are set only on success.
bool sbl_north_american(std::string_view phone, std::string& area_code, std::string& number) {
  std::string digits;
  for (char c : phone) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')' && c != '+') {
      return false;
    }
  }
  const std::size_t plus = phone.find_first_not_of(' ');
  // A leading '+' with ten digits is a foreign number, as in "+44 20 794600", and must not be cut
  // up as an area code and a number.
  const bool international_form = plus != std::string_view::npos && phone[plus] == '+';
  if (digits.size() == 11 && digits[0] == '1') {
    digits.erase(0, 1);
  } else if (international_form || digits.size() != 10) {
    return false;
  }
  if (digits[0] < '2') return false;
  area_code = digits.substr(0, 3);
  number = digits.substr(3, 3) + "-" + digits.substr(6);
  return true;
}

void import_sbl_text(std::string_view text, std::string_view name) {
  sbl = Sbl{name, text};
  JsonReader reader{text, 0};
  json_skip_blanks(reader);
  if (reader.at >= text.size() || text[reader.at] != '[')
    throw ImportError{place(reader.at), "not a JSON array of boards"};
  ++reader.at;
  try {
    json_skip_blanks(reader);
    if (reader.at < text.size() && text[reader.at] == ']') {
      ++reader.at;
    } else {
      for (std::size_t index = 1;; ++index) {
        JsonValue board = json_read_value(reader);
        take_board(board, index);
        json_skip_blanks(reader);
        if (reader.at >= text.size()) throw JsonError{reader.at, "the file ends in the middle of the array"};
        const char next = text[reader.at++];
        if (next == ']') break;
        // `next` has already been stepped over, so its offset is one back.
        if (next != ',') throw JsonError{reader.at - 1, "boards without ',' between them"};
      }
    }
    json_skip_blanks(reader);
    if (reader.at < text.size()) throw JsonError{reader.at, "more after the array of boards"};
  } catch (const JsonError& error) {
    throw ImportError{place(error.offset), error.what};
  }
}

void import_sbl(const std::string& path) {
  // "-" has no special meaning here, unlike in import_nodelist.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ImportError{path, std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw ImportError{path, "is a folder"};
  }
  // Closes the file and returns the error for the caller to throw.
  auto too_big = [&] {
    ::close(fd);
    return ImportError{path, "more than " + std::to_string(sbl_size_limit / (1024 * 1024)) +
                                 " MiB, more than a board list holds; refused"};
  };
  // Refuses a large regular file before reading it. Pipes and files that grow are held to the
  // limit by the same test in the loop.
  if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > sbl_size_limit) throw too_big();
  std::string text;
  char block[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, because close may change errno.
      const int error = errno;
      ::close(fd);
      throw ImportError{path, std::strerror(error)};
    }
    if (got == 0) break;
    text.append(block, static_cast<std::size_t>(got));
    if (text.size() > sbl_size_limit) throw too_big();
  }
  ::close(fd);
  import_sbl_text(text, path);
}

}  // namespace indexer
