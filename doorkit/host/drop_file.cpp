// Drop files of today's hosts. The parser takes the file's text and gives the
// caller or the first damaged line; filling the kit's host state is apart, so
// the rest of the door cannot tell a drop-file caller from a PCBoard one.
#include "doorkit/host/drop_file.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "doorkit/comm/serial_port.h"
#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "machine/serial.h"
#include "platform/dos_file.h"

namespace kit {

DropKind drop_file_kind = DropKind::none;
std::string drop_file_path;
std::string drop_sysop_name = "SYSOP";
std::string drop_log_folder;
std::int32_t drop_keyboard_timeout = 5;

namespace {

// The node and the sysop's name the drop file gave, for host_defaults_changed.
int file_node = 1;
std::string file_sysop_name;

constexpr int kDoor32Lines = 11;
constexpr int kDoorSysLines = 31;
// Far more than either form; a bigger file is not a drop file.
constexpr int kMaxDropFile = 16384;
// The name shown in a fault report; the report has 128 characters in all.
constexpr std::size_t kShownName = 60;
constexpr int kMaxMinutes = 32767;

// The words of a drop file are capitals in any case; `word` is in capitals.
bool same_letters(std::string_view text, std::string_view word) { return upper_case(text) == word; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // A DOS end-of-file mark after the last line is not a line.
  if (!lines.empty() && trim_blanks(lines.back()) == "\x1a") lines.pop_back();
  return lines;
}

// The lines of one file and the first fault found in them. Faults never
// quote the line: a file whose lines have slipped could show a password.
class Reader {
 public:
  Reader(std::string_view text, DropError& error) : lines_(split_lines(text)), error_(error) {}

  int count() const { return static_cast<int>(lines_.size()); }
  bool failed() const { return error_.line != 0; }

  bool has(int n) const { return n <= count(); }

  std::string text(int n) { return std::string(trim_blanks(line(n))); }

  // A whole number from `low` to `high`.
  int number(int n, std::string_view field, int low, int high) {
    std::string_view s = trim_blanks(line(n));
    if (failed()) return 0;
    bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos)
      return fail(n, std::string(field) + " is not a number");
    int value = static_cast<int>(digits_value(s));
    if (negative) value = -value;
    if (value < low) return fail(n, std::string(field) + (value < 0 ? " is negative" : " is too small"));
    if (value > high) return fail(n, std::string(field) + " is too large");
    return value;
  }

  bool yes_no(int n, std::string_view field) {
    std::string_view s = trim_blanks(line(n));
    if (failed()) return false;
    if (same_letters(s, "Y")) return true;
    if (!same_letters(s, "N")) fail(n, std::string(field) + " is not Y or N");
    return false;
  }

  // mm/dd/yy (or mm-dd-yy) as the user record keeps dates: yymmdd.
  std::string date(int n, std::string_view field) {
    std::string_view s = trim_blanks(line(n));
    if (failed()) return {};
    bool shape = s.size() == 8 && (s[2] == '/' || s[2] == '-') && s[5] == s[2];
    for (int i : {0, 1, 3, 4, 6, 7})
      if (shape && (s[i] < '0' || s[i] > '9')) shape = false;
    if (!shape) {
      fail(n, std::string(field) + " is not a date mm/dd/yy");
      return {};
    }
    return std::string(s.substr(6, 2)) + std::string(s.substr(0, 2)) + std::string(s.substr(3, 2));
  }

  int fail(int n, std::string what) {
    if (!failed()) error_ = DropError{n, std::move(what)};
    return 0;
  }

 private:
  std::string_view line(int n) {
    if (failed()) return {};
    if (!has(n)) {
      fail(n, "missing");
      return {};
    }
    return lines_[n - 1];
  }

  std::vector<std::string_view> lines_;
  DropError& error_;
};

void parse_door32(Reader& r, DropCaller& c) {
  c.comm_type = r.number(1, "comm type", 0, 2);
  c.handle = r.number(2, "comm handle", c.comm_type == 0 ? -1 : 0, 65535);
  c.baud = std::to_string(r.number(3, "baud rate", 0, 999999999));
  c.name = r.text(6);
  c.alias = r.text(7);
  if (c.name.empty() && c.alias.empty() && !r.failed()) r.fail(6, "no caller name");
  if (c.name.empty()) c.name = c.alias;
  c.security = r.number(8, "security level", 0, 32767);
  c.minutes_left = r.number(9, "time left", 0, kMaxMinutes);
  c.graphics_code = r.number(10, "emulation", 0, 4) > 0 ? 'Y' : 'N';
  c.node = r.number(11, "node number", 0, 999);
}

void parse_door_sys(Reader& r, DropCaller& c) {
  std::string port = r.text(1);
  if (port.size() >= 3 && port.back() == ':') port.pop_back();
  bool com = port.size() >= 4 && port.size() <= 5 && same_letters(port.substr(0, 3), "COM") &&
             port.find_first_not_of("0123456789", 3) == std::string::npos;
  if (!com && !r.failed()) r.fail(1, "comm port is not COMn:");
  c.com_number = com ? static_cast<int>(digits_value(port.substr(3))) : 0;
  if (c.com_number > 2 && !r.failed()) r.fail(1, "comm port has no line (COM1 and COM2 have)");
  c.baud = std::to_string(r.number(2, "baud rate", 0, 999999999));
  c.node = r.number(4, "node number", 0, 999);
  c.display = r.yes_no(6, "screen display");
  c.printer = r.yes_no(7, "printer toggle");
  c.page_bell = r.yes_no(8, "page bell");
  c.caller_alarm = r.yes_no(9, "caller alarm");
  c.name = r.text(10);
  if (c.name.empty() && !r.failed()) r.fail(10, "no caller name");
  c.city = r.text(11);
  c.home_phone = r.text(12);
  c.work_phone = r.text(13);
  // Line 14, the password, is passed over unread.
  c.security = r.number(15, "security level", 0, 32767);
  c.times_on = r.number(16, "times on", 0, 65535);
  c.last_date_on = r.date(17, "last date on");
  r.number(18, "seconds left", 0, kMaxMinutes * 60);
  c.minutes_left = r.number(19, "minutes left", 0, kMaxMinutes);
  std::string graphics = r.text(20);
  if (same_letters(graphics, "GR") || same_letters(graphics, "RIP"))
    c.graphics_code = 'Y';
  else if (same_letters(graphics, "NG"))
    c.graphics_code = 'N';
  else if (same_letters(graphics, "7E"))
    c.graphics_code = '7';
  else if (!r.failed())
    r.fail(20, "graphics mode is not GR, NG or 7E");
  c.page_length = r.number(21, "page length", 0, 255);
  c.expert = r.yes_no(22, "user mode");
  c.expiration = r.date(25, "expiration date");
  if (!r.failed() && !r.has(kDoorSysLines)) r.fail(r.count() + 1, "missing (31 lines at least)");
  // The 52-line form's lines, when the host wrote them.
  if (r.has(35)) c.sysop_name = r.text(35);
  if (r.has(36)) c.alias = r.text(36);
  if (r.has(38) && !r.text(38).empty()) c.error_corrected = r.yes_no(38, "error-correcting connection");
}

std::string shown_name(std::string_view path) {
  if (path.size() <= kShownName) return std::string(path);
  return "..." + std::string(path.substr(path.size() - (kShownName - 3)));
}

[[noreturn]] void drop_file_fault(int line, std::string_view what) {
  fatal_message(shown_name(drop_file_path) + " line " + std::to_string(line) + ": " + std::string(what));
}

// The whole file, or false when it cannot be opened or is far too big.
bool read_whole(std::string_view path, std::string& text) {
  int handle = platform::dos_open(path, 0);
  if (handle == -1) return false;
  text.clear();
  char buffer[4096];
  for (;;) {
    int got = platform::dos_read(handle, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxDropFile) break;
  }
  platform::dos_close(handle);
  return true;
}

std::string first_word(std::string_view name) { return std::string(name.substr(0, name.find(' '))); }

// What PCBOARD.DAT would have said, for a board the door knows nothing of.
void board_defaults() {
  savestr(sysop_name, file_sysop_name.empty() ? drop_sysop_name : file_sysop_name);
  keyboard_timeout = drop_keyboard_timeout;
  multi_node = true;
  savestr(node_text, std::to_string(file_node));
  // The door's own caller log, one per node, never the host's.
  std::string log = drop_log_folder;
  if (!log.empty() && log.back() != '/' && log.back() != '\\') log += '/';
  savestr(caller_log_path, log + "ringdoor" + node_text + ".log");
}

// The caller's USERS record as the door would have read it: text fields
// blank, so nothing undefined reaches the status line.
void blank_user_record() {
  std::memset(user_record, 0, kUserRecordSize);
  constexpr int kTexts[][2] = {
      {user_field::city, 24},         {user_field::password, 12},     {user_field::first_phone, 13},
      {user_field::second_phone, 13}, {user_field::last_date_on, 6},  {user_field::last_time_on, 5},
      {user_field::comment_1, 30},    {user_field::comment_2, 30},    {user_field::expiration_date, 6},
  };
  for (const auto& t : kTexts) put_field(user_record, t[0], t[1], "");
  put_field(user_record, user_field::last_date_on, 6, today_yymmdd());
  put_field(user_record, user_field::expiration_date, 6, "000000");
}

void fill_host_state(const DropCaller& c) {
  const bool local = drop_file_kind == DropKind::door32 ? c.comm_type == 0 : c.com_number == 0;
  sys_set_flag(sys_field::display_flag, c.display);
  sys_set_flag(sys_field::printer_flag, c.printer);
  sys_set_flag(sys_field::page_bell_flag, c.page_bell);
  sys_set_flag(sys_field::caller_alarm_flag, c.caller_alarm);
  sys_set_flag(sys_field::error_corrected_flag, c.error_corrected);
  pcboard_sys.bytes[sys_field::graphics_code] = static_cast<std::uint8_t>(c.graphics_code);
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
  pcboard_sys.bytes[sys_field::conference] = 0;

  local_connect = local;
  baud_text = local ? std::string("Local") : c.baud;
  graphics_mode = c.graphics_code == 'Y';
  seven_bit = c.graphics_code == '7';
  first_name = first_word(c.name);
  user_name = c.name;

  blank_user_record();
  put_field(user_record, user_field::city, 24, c.city);
  put_field(user_record, user_field::first_phone, 13, c.home_phone);
  put_field(user_record, user_field::second_phone, 13, c.work_phone);
  if (!c.last_date_on.empty()) put_field(user_record, user_field::last_date_on, 6, c.last_date_on);
  if (!c.expiration.empty()) put_field(user_record, user_field::expiration_date, 6, c.expiration);
  user_record[user_field::security_level] = static_cast<std::uint8_t>(c.security > 255 ? 255 : c.security);
  put_word(user_record, user_field::times_on, static_cast<std::uint16_t>(c.times_on));
  user_record[user_field::page_length] = static_cast<std::uint8_t>(c.page_length);
  // The host has applied any expiry to the level it hands over.
  security_level = static_cast<std::int16_t>(c.security);

  file_node = c.node;
  file_sysop_name = c.sysop_name;
  board_defaults();
}

// DOOR32.SYS hands over an open descriptor: a socket with telnet, or a
// serial line, driven through its device when it is a terminal so that
// carrier and DTR are the modem's.
void bind_door32_line(const DropCaller& c) {
  if (c.comm_type == 0) return;
  std::string error;
  std::string fd = std::to_string(c.handle);
  std::unique_ptr<machine::Line> line;
  if (c.comm_type == 2) {
    line = machine::line_open("fd:" + fd + ",telnet", &error);
  } else {
    line = machine::line_open("/proc/self/fd/" + fd, nullptr);
    if (!line) line = machine::line_open("fd:" + fd, &error);
  }
  if (!line) drop_file_fault(2, "comm handle " + fd + ": " + error);
  machine::com_bind(0, std::move(line));
  com_port = 0;
}

}  // namespace

DropKind drop_kind_of_name(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (same_letters(base, "DOOR32.SYS")) return DropKind::door32;
  if (same_letters(base, "DOOR.SYS")) return DropKind::door_sys;
  return DropKind::none;
}

bool parse_drop_file(DropKind kind, std::string_view text, DropCaller& caller, DropError& error) {
  error = DropError{};
  caller = DropCaller{};
  Reader reader(text, error);
  if (kind == DropKind::door32) {
    parse_door32(reader, caller);
    if (!reader.failed() && !reader.has(kDoor32Lines)) reader.fail(reader.count() + 1, "missing");
  } else if (kind == DropKind::door_sys) {
    parse_door_sys(reader, caller);
  } else {
    reader.fail(1, "not a drop file");
  }
  return !reader.failed();
}

void find_drop_file() {
  drop_file_kind = DropKind::none;
  drop_file_path.clear();
  if (parameters.size() < 2) return;
  const std::string& name = parameters[1];
  DropKind kind = drop_kind_of_name(name);
  // A drop file that is missing is reported as one (a LOCAL try-out reads
  // none); only a folder of that name is a PCBoard SYSTEM_DIR.
  std::error_code ignored;
  if (kind == DropKind::none || std::filesystem::is_directory(host_file_name(name), ignored)) return;
  drop_file_kind = kind;
  drop_file_path = name;
}

void read_drop_file() {
  std::string text;
  if (!read_whole(drop_file_path, text)) cant_open();
  if (text.size() > kMaxDropFile) drop_file_fault(1, "far too long for a drop file");
  DropCaller caller;
  DropError error;
  if (!parse_drop_file(drop_file_kind, text, caller, error)) drop_file_fault(error.line, error.what);
  fill_host_state(caller);
  if (drop_file_kind == DropKind::door32)
    bind_door32_line(caller);
  else if (caller.com_number > 0)
    com_port = static_cast<std::int16_t>(caller.com_number - 1);
}

void drop_file_local_defaults() {
  blank_user_record();
  security_level = 0;
  file_node = 1;
  file_sysop_name.clear();
  board_defaults();
}

void host_defaults_changed() {
  if (drop_file_kind != DropKind::none) board_defaults();
}

bool drop_file_caller_on_stdio(int argc, const char* const* argv) {
  if (argc < 3 || drop_kind_of_name(argv[2]) != DropKind::door32) return false;
  if (argc > 3 && std::string_view(argv[argc - 1]) == "LOCAL") return false;
  std::string text;
  if (!platform::file_exists(argv[2]) || !read_whole(argv[2], text)) return false;
  DropCaller caller;
  DropError error;
  if (!parse_drop_file(DropKind::door32, text, caller, error)) return false;
  return caller.comm_type != 0 && caller.handle <= 1;
}

void drop_file_reset() {
  drop_file_kind = DropKind::none;
  drop_file_path.clear();
  drop_sysop_name = "SYSOP";
  drop_log_folder.clear();
  drop_keyboard_timeout = 5;
  file_node = 1;
  file_sysop_name.clear();
}

}  // namespace kit
