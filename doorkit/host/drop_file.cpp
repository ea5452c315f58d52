// Drop files of today's hosts. The parser takes the file's text and gives the
// caller or the first damaged line; filling the kit's host state is apart, so
// the rest of the door cannot tell a drop-file caller from a PCBoard one.
#include "doorkit/host/drop_file.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "codepage/cp437.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "machine/line/serial.h"
#include "platform/dos_file.h"

namespace kit {

DropFile drop_file;

namespace {

// The node and the sysop's name the drop file gave, their start values
// written once.
struct FileGave {
  int node = 1;
  std::string sysop_name;
};
FileGave file_gave;

constexpr int kDoor32Lines = 11;
constexpr int kDoorSysLines = 31;
// The last DOOR.SYS line the door needs: the minutes left.
constexpr int kDoorSysNeeded = 19;
// Far more than either form; a bigger file is not a drop file.
constexpr int kMaxDropFile = 16384;
// The name shown in a fault report; the report has 128 characters in all.
constexpr std::size_t kShownName = 60;
// A number of more digits than this is past any range the door has.
constexpr std::size_t kMostDigits = 9;
constexpr std::int64_t kPastAnyRange = 1000000000;

// The words of a drop file are capitals in any case.
using codepage::same_letters;

std::vector<std::string_view> split_lines(std::string_view text) {
  // A DOS end-of-file mark ends the text: what follows it is not the file's.
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A whole number, with a sign; one of too many digits for any range is
// kPastAnyRange. Nothing when the text is not a number.
std::optional<std::int64_t> whole_number(std::string_view s) {
  const bool negative = !s.empty() && s.front() == '-';
  if (negative || (!s.empty() && s.front() == '+')) s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = s.size() > kMostDigits ? kPastAnyRange : digits_value(s);
  return negative ? -value : value;
}

// Y or N in either case, 0 or 1: the forms hosts write a toggle in.
std::optional<bool> yes_no_value(std::string_view s) {
  if (same_letters(s, "Y") || s == "1") return true;
  if (same_letters(s, "N") || s == "0") return false;
  return std::nullopt;
}

// The graphics a word names: DOOR.SYS line 20's GR, NG and 7E (and RIP), and
// the emulation words some hosts write on DOOR32.SYS line 10. 0 for none.
char graphics_of_word(std::string_view s) {
  for (std::string_view word : {"GR", "ANSI", "AVATAR", "RIP"})
    if (same_letters(s, word)) return 'Y';
  for (std::string_view word : {"NG", "ASCII"})
    if (same_letters(s, word)) return 'N';
  if (same_letters(s, "7E")) return '7';
  return 0;
}

std::string yes_no_text(bool on) { return on ? "Y" : "N"; }

// The lines of one file, the first fault found in them and the fields noted
// on the way. Faults and notes never quote the line: a file whose lines
// have slipped could show a password.
class Reader {
 public:
  Reader(std::string_view text, DropError& error, std::vector<DropError>& notes)
      : lines_(split_lines(text)), error_(error), notes_(notes) {}

  // Field n is on line n of the file, or on line n - 1 from `from` on for a
  // file that leaves a line out.
  void lines_early_from(int from) { early_from_ = from; }
  int file_line(int n) const { return early_from_ != 0 && n >= early_from_ ? n - 1 : n; }

  int count() const { return static_cast<int>(lines_.size()); }
  bool failed() const { return error_.line != 0; }
  bool has(int n) const { return file_line(n) <= count(); }
  // The file's own line n, whatever field it holds.
  std::string_view raw(int line) const {
    return line >= 1 && line <= count() ? trimmed(lines_[static_cast<std::size_t>(line - 1)]) : "";
  }

  std::string text(int n) { return has(n) ? std::string(raw(file_line(n))) : std::string(); }

  // A whole number the door needs: a fault when it is missing, not a number
  // or below `low`; above `high` it is `high` and noted when `clamp_high`,
  // else a fault.
  std::int64_t needed_number(int n, std::string_view field, std::int64_t low, std::int64_t high, bool clamp_high) {
    std::string_view s = line(n);
    if (failed()) return 0;
    std::optional<std::int64_t> value = whole_number(s);
    if (!value) return fail(n, std::string(field) + " is not a number");
    if (*value < low)
      return fail(n, std::string(field) + (low == 0 ? " is negative" : " is below " + std::to_string(low)));
    if (*value > high) {
      if (!clamp_high) return fail(n, std::string(field) + " is too large");
      note(n, std::string(field) + " is past " + std::to_string(high) + ": " + std::to_string(high) + " used");
      return high;
    }
    return *value;
  }

  // A number the door can do without: `fallback` when it is not a number,
  // brought into `low` to `high` when it is past them (or `fallback` when
  // `clamp` is off). A missing line is its fallback, unnoted.
  int number(int n, std::string_view field, int low, int high, int fallback, bool clamp = true) {
    if (!has(n)) return fallback;
    std::optional<std::int64_t> value = whole_number(raw(file_line(n)));
    std::string what;
    int used = fallback;
    if (!value) {
      what = " is not a number";
    } else if (*value >= low && *value <= high) {
      return static_cast<int>(*value);
    } else {
      what = " is outside " + std::to_string(low) + " to " + std::to_string(high);
      if (clamp) used = *value < low ? low : high;
    }
    note(n, std::string(field) + what + ": " + std::to_string(used) + " used");
    return used;
  }

  bool yes_no(int n, std::string_view field, bool fallback) {
    if (!has(n)) return fallback;
    std::string_view s = raw(file_line(n));
    if (std::optional<bool> value = yes_no_value(s)) return *value;
    note(n,
         std::string(field) + (s.empty() ? " is empty" : " is not Y or N") + ": " + yes_no_text(fallback) + " used");
    return fallback;
  }

  // A date as the user record keeps it, yymmdd: mm/dd/yy, mm-dd-yy,
  // mm/dd/yyyy or mm-dd-yyyy. Empty for no date: an empty line, all
  // zeros, and (noted) anything else.
  std::string date(int n, std::string_view field) {
    if (!has(n)) return {};
    std::string_view s = raw(file_line(n));
    if (s.empty() || s.find_first_not_of("0/-") == std::string_view::npos) return {};
    bool shape = (s.size() == 8 || s.size() == 10) && (s[2] == '/' || s[2] == '-') && s[5] == s[2];
    for (std::size_t i = 0; shape && i < s.size(); ++i)
      if (i != 2 && i != 5 && (s[i] < '0' || s[i] > '9')) shape = false;
    if (shape) {
      int month = static_cast<int>(digits_value(s.substr(0, 2)));
      int day = static_cast<int>(digits_value(s.substr(3, 2)));
      if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
        return std::string(s.substr(s.size() - 2, 2)) + std::string(s.substr(0, 2)) + std::string(s.substr(3, 2));
    }
    note(n, std::string(field) + " is not a date: none used");
    return {};
  }

  // A field the door passed over, once for its line.
  void note(int n, std::string what) { note_line(file_line(n), std::move(what)); }
  void note_line(int line, std::string what) {
    for (const DropError& known : notes_)
      if (known.line == line) return;
    notes_.push_back(DropError{line, std::move(what)});
  }

  int fail(int n, std::string what) { return fail_line(file_line(n), std::move(what)); }
  int fail_line(int line, std::string what) {
    if (!failed()) error_ = DropError{line, std::move(what)};
    return 0;
  }

 private:
  std::string_view line(int n) {
    if (failed()) return {};
    if (!has(n)) {
      fail(n, "missing");
      return {};
    }
    return raw(file_line(n));
  }

  std::vector<std::string_view> lines_;
  DropError& error_;
  std::vector<DropError>& notes_;
  int early_from_ = 0;
};

// Line 10, the emulation: a number 0 to 4 or a word.
char door32_graphics(Reader& r) {
  std::string text = r.text(10);
  if (char code = graphics_of_word(text)) return code;
  if (!whole_number(text)) {
    r.note(10, "emulation is not 0 to 4 or ANSI, ASCII, AVATAR or RIP: ASCII used");
    return 'N';
  }
  return r.number(10, "emulation", 0, 4, 0) > 0 ? 'Y' : 'N';
}

void parse_door32(Reader& r, DropCaller& c) {
  if (!r.has(kDoor32Lines)) r.fail_line(r.count() + 1, "missing");
  c.comm_type = static_cast<int>(r.needed_number(1, "comm type", 0, 2, false));
  // -1: the host handed over no descriptor, whatever the comm type.
  c.handle = static_cast<int>(r.needed_number(2, "comm handle", -1, 65535, false));
  c.baud = std::to_string(r.number(3, "baud rate", 0, 999999999, 38400));
  c.software = r.text(4);
  c.name = r.text(6);
  c.alias = r.text(7);
  if (c.name.empty() && c.alias.empty() && !r.failed()) r.fail(6, "no caller name");
  if (c.name.empty()) c.name = c.alias;
  c.security = r.number(8, "security level", 0, 32767, 0);
  // WWIV writes the time left in seconds.
  const bool seconds = upper_case(c.software).find("WWIV") != std::string::npos;
  std::int64_t left = r.needed_number(9, "time left", 0, kPastAnyRange, false);
  if (seconds) left /= 60;
  if (left > kDropMaxMinutes) {
    r.note(9, "time left is past " + std::to_string(kDropMaxMinutes) +
                  " minutes: " + std::to_string(kDropMaxMinutes) + " used");
    left = kDropMaxMinutes;
  }
  c.minutes_left = static_cast<int>(left);
  if (!r.failed()) c.graphics_code = door32_graphics(r);
  c.node = r.number(11, "node number", 0, 999, 1, false);
}

// icy_board leaves out line 5, the DTE rate: its line 5 is then the screen
// display's Y or N where a rate belongs, and its line 9 the caller's name
// where the caller alarm's Y or N belongs.
bool without_dte_rate(const Reader& r) {
  std::string_view line_5 = r.raw(5);
  std::string_view line_9 = r.raw(9);
  const bool letter_5 = same_letters(line_5, "Y") || same_letters(line_5, "N");
  return letter_5 && !line_9.empty() && !yes_no_value(line_9);
}

void parse_door_sys(Reader& r, DropCaller& c) {
  c.without_dte_rate = without_dte_rate(r);
  if (c.without_dte_rate) r.lines_early_from(5);
  if (!r.has(kDoorSysNeeded))
    r.fail_line(r.count() + 1, "missing (" + std::to_string(r.file_line(kDoorSysNeeded)) + " lines at least)");
  std::string port = r.text(1);
  if (port.size() >= 4 && port.back() == ':') port.pop_back();
  bool com = port.size() >= 4 && port.size() <= 3 + kMostDigits && same_letters(port.substr(0, 3), "COM") &&
             port.find_first_not_of("0123456789", 3) == std::string::npos;
  if (!com && !r.failed()) r.fail(1, "comm port is not COMn:");
  c.com_number = com ? static_cast<int>(digits_value(port.substr(3))) : 0;
  c.baud = std::to_string(r.number(2, "baud rate", 0, 999999999, 38400));
  c.node = r.number(4, "node number", 0, 999, 1, false);
  c.display = r.yes_no(6, "screen display", true);
  c.printer = r.yes_no(7, "printer toggle", false);
  c.page_bell = r.yes_no(8, "page bell", false);
  c.caller_alarm = r.yes_no(9, "caller alarm", true);
  c.name = r.text(10);
  if (c.name.empty()) c.name = r.text(36);
  if (c.name.empty() && !r.failed()) r.fail(10, "no caller name");
  c.city = r.text(11);
  c.home_phone = r.text(12);
  c.work_phone = r.text(13);
  // Line 14, the password, is passed over unread.
  c.security = r.number(15, "security level", 0, 32767, 0);
  c.times_on = r.number(16, "times on", 0, 65535, 0);
  c.last_date_on = r.date(17, "last date on");
  c.minutes_left = static_cast<int>(r.needed_number(kDoorSysNeeded, "minutes left", 0, kDropMaxMinutes, true));
  if (r.has(20)) {
    std::string graphics = r.text(20);
    c.graphics_code = graphics_of_word(graphics);
    if (c.graphics_code == 0) {
      c.graphics_code = 'N';
      r.note(20, "graphics mode is not GR, NG, 7E or RIP: NG used");
    }
  }
  c.page_length = r.number(21, "page length", 0, 255, 23);
  c.expert = r.yes_no(22, "user mode", false);
  c.expiration = r.date(25, "expiration date");
  if (!r.failed() && !r.has(kDoorSysLines))
    r.note_line(r.count() + 1, "missing, and the lines after it: their defaults used");
  // The 52-line form's lines, when the host wrote them; hosts pad the
  // short form to 52 with empty lines.
  c.sysop_name = r.text(35);
  c.alias = r.text(36);
  if (!r.text(38).empty()) c.error_corrected = r.yes_no(38, "error-correcting connection", false);
}

std::string shown_name(std::string_view path) {
  if (path.size() <= kShownName) return std::string(path);
  return "..." + std::string(path.substr(path.size() - (kShownName - 3)));
}

// "door.sys line 17: ", the start of a fault or a note.
std::string drop_file_line(int line) {
  return shown_name(drop_file.drop_file_path) + " line " + std::to_string(line) + ": ";
}

// The whole file (cut once it is far too big), or false when it cannot be
// opened or, with `read_failed` set, read.
bool read_whole(std::string_view path, std::string& text, bool* read_failed = nullptr) {
  int handle = platform::dos_open(path, 0);
  if (handle == -1) return false;
  text.clear();
  char buffer[4096];
  int got = 0;
  while ((got = platform::dos_read(handle, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxDropFile) break;
  }
  platform::dos_close(handle);
  if (read_failed != nullptr) *read_failed = got < 0;
  return got >= 0;
}

std::string first_word(std::string_view name) { return std::string(name.substr(0, name.find(' '))); }

// What PCBOARD.DAT would have said, for a board the door knows nothing of.
void board_defaults() {
  savestr(pcboard_dat.sysop_name, file_gave.sysop_name.empty() ? drop_file.drop_sysop_name : file_gave.sysop_name);
  pcboard_dat.keyboard_timeout = drop_file.drop_keyboard_timeout;
  pcboard_dat.multi_node = true;
  savestr(pcboard_dat.node_text, std::to_string(file_gave.node));
  // The door's own caller log, one per node, never the host's.
  std::string log = drop_file.drop_log_folder;
  if (!log.empty() && log.back() != '/' && log.back() != '\\') log += '/';
  savestr(pcboard_dat.caller_log_path, log + "ringdoor" + pcboard_dat.node_text + ".log");
}

// The caller's USERS record as the door would have read it: text fields
// blank, so nothing undefined reaches the status line.
void blank_user_record() {
  std::memset(user_state.user_record, 0, kUserRecordSize);
  constexpr int kTexts[][2] = {
      {user_field::city, 24},         {user_field::password, 12},    {user_field::first_phone, 13},
      {user_field::second_phone, 13}, {user_field::last_date_on, 6}, {user_field::last_time_on, 5},
      {user_field::comment_1, 30},    {user_field::comment_2, 30},   {user_field::expiration_date, 6},
  };
  for (const auto& t : kTexts) put_field(user_state.user_record, t[0], t[1], "");
  put_field(user_state.user_record, user_field::last_date_on, 6, today_yymmdd());
  put_field(user_state.user_record, user_field::expiration_date, 6, "000000");
}

void fill_host_state(const DropCaller& c) {
  const bool local = drop_file.drop_file_kind == DropKind::door32 ? c.comm_type == 0 : c.com_number == 0;
  sys_set_flag(sys_field::display_flag, c.display);
  sys_set_flag(sys_field::printer_flag, c.printer);
  sys_set_flag(sys_field::page_bell_flag, c.page_bell);
  sys_set_flag(sys_field::caller_alarm_flag, c.caller_alarm);
  sys_set_flag(sys_field::error_corrected_flag, c.error_corrected);
  pcboard_sys_state.pcboard_sys.bytes[sys_field::graphics_code] = static_cast<std::uint8_t>(c.graphics_code);
  // Both speeds alike: the hang-up waits only for a modem whose speeds differ.
  std::string speed = local ? "Local" : c.baud;
  sys_set_text(sys_field::dte_speed, 5, speed);
  sys_set_text(sys_field::connect_speed, 5, speed);
  sys_set_text(sys_field::first_name, 15, first_word(c.name));
  sys_set_text(sys_field::full_name, 25, c.name);
  // The host counted the caller's time; the door starts the clock now with
  // what was left.
  sys_set_word(sys_field::logon_minute, minute_of_day());
  sys_set_text(sys_field::logon_time, 5, time_text());
  sys_set_word(sys_field::time_allowed, static_cast<std::int16_t>(c.minutes_left));
  sys_set_word(sys_field::prior_minutes, 0);
  sys_set_word(sys_field::conference_minutes, 0);
  sys_set_word(sys_field::credit_minutes, 0);
  sys_set_word(sys_field::time_remaining, static_cast<std::int16_t>(c.minutes_left));
  pcboard_sys_state.pcboard_sys.bytes[sys_field::conference] = 0;

  pcboard_sys_state.local_connect = local;
  pcboard_sys_state.baud_text = local ? std::string("Local") : c.baud;
  pcboard_sys_state.graphics_mode = c.graphics_code == 'Y';
  comm.seven_bit = c.graphics_code == '7';
  pcboard_sys_state.first_name = first_word(c.name);
  user_state.user_name = c.name;

  blank_user_record();
  put_field(user_state.user_record, user_field::city, 24, c.city);
  put_field(user_state.user_record, user_field::first_phone, 13, c.home_phone);
  put_field(user_state.user_record, user_field::second_phone, 13, c.work_phone);
  if (!c.last_date_on.empty()) put_field(user_state.user_record, user_field::last_date_on, 6, c.last_date_on);
  if (!c.expiration.empty()) put_field(user_state.user_record, user_field::expiration_date, 6, c.expiration);
  user_state.user_record[user_field::security_level] =
      static_cast<std::uint8_t>(c.security > 255 ? 255 : c.security);
  put_word(user_state.user_record, user_field::times_on, static_cast<std::uint16_t>(c.times_on));
  user_state.user_record[user_field::page_length] = static_cast<std::uint8_t>(c.page_length);
  // The host has applied any expiry to the level it hands over.
  user_state.security_level = static_cast<std::int16_t>(c.security);

  file_gave.node = c.node;
  file_gave.sysop_name = c.sysop_name;
  board_defaults();
}

}  // namespace

DropKind drop_kind_of_name(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (same_letters(base, "DOOR32.SYS")) return DropKind::door32;
  if (same_letters(base, "DOOR.SYS")) return DropKind::door_sys;
  return DropKind::none;
}

[[noreturn]] void drop_file_fault(int line, std::string_view what) {
  fatal_message(drop_file_line(line) + std::string(what));
}

bool parse_drop_file(DropKind kind, std::string_view text, DropCaller& caller, DropError& error) {
  error = DropError{};
  caller = DropCaller{};
  Reader reader(text, error, caller.notes);
  if (kind == DropKind::door32) {
    parse_door32(reader, caller);
  } else if (kind == DropKind::door_sys) {
    parse_door_sys(reader, caller);
  } else {
    reader.fail(1, "not a drop file");
  }
  return !reader.failed();
}

void find_drop_file() {
  drop_file.drop_file_kind = DropKind::none;
  drop_file.drop_file_path.clear();
  if (environment.parameters.size() < 2) return;
  const std::string& name = environment.parameters[1];
  DropKind kind = drop_kind_of_name(name);
  // A drop file that is missing is reported as one (a LOCAL try-out reads
  // none); only a folder of that name is a PCBoard SYSTEM_DIR.
  std::error_code ignored;
  if (kind == DropKind::none || std::filesystem::is_directory(host_file_name(name), ignored)) return;
  drop_file.drop_file_kind = kind;
  drop_file.drop_file_path = name;
}

void read_drop_file() {
  std::string text;
  bool read_failed = false;
  if (!read_whole(drop_file.drop_file_path, text, &read_failed)) {
    if (!read_failed) cant_open();
    fatal_names_file(drop_file.drop_file_path, "read error");
    fatal_message(shown_name(drop_file.drop_file_path) + ": read error");
  }
  if (text.size() > kMaxDropFile) drop_file_fault(1, "far too long for a drop file");
  DropCaller caller;
  DropError error;
  const bool read = parse_drop_file(drop_file.drop_file_kind, text, caller, error);
  for (const DropError& note : caller.notes) error_note(drop_file_line(note.line) + note.what);
  if (!read) drop_file_fault(error.line, error.what);
  fill_host_state(caller);
  drop_file.drop_caller = caller;
}

void drop_file_local_defaults() {
  blank_user_record();
  user_state.security_level = 0;
  file_gave.node = 1;
  file_gave.sysop_name.clear();
  board_defaults();
}

void drop_file_reset() {
  drop_file = {};
  file_gave = {};
}

}  // namespace kit
