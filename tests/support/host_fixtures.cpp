/*
 * Builds host files as byte strings from named values, so a test states only the fields it cares
 * about. Small writers place text, words, bytes and flags at fixed offsets in a record image, and
 * the record builders call them field by field. The line-based files start from a default list to
 * which numbered changes are applied. Most builders only return bytes; make_board combines several
 * of them and writes a folder to disk.
 */
#include "tests/support/host_fixtures.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "tests/support/test_machine.h"

namespace test {

namespace {

// Short text is padded with blanks and long text is cut at `width`: an 11-character city in a
// field of 24 gets 13 blanks. The caller must keep offset + width within the image, since the
// index is not checked.
template <std::size_t N>
void put_text(std::array<std::uint8_t, N>& image, int offset, int width, std::string_view text) {
  for (int i = 0; i < width; ++i)
    image[static_cast<std::size_t>(offset + i)] =
        static_cast<std::uint8_t>(i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ');
}

// The low byte comes first: 600 is 0x0258 and is stored as 58 02.
template <std::size_t N>
void put_word(std::array<std::uint8_t, N>& image, int offset, int value) {
  image[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value & 0xFF);
  image[static_cast<std::size_t>(offset + 1)] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Only the low 8 bits are kept, so values should lie between 0 and 255.
template <std::size_t N>
void put_byte(std::array<std::uint8_t, N>& image, int offset, int value) {
  image[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value);
}

template <std::size_t N>
void put_flag(std::array<std::uint8_t, N>& image, int offset, bool on) {
  put_text(image, offset, 2, on ? "-1" : " 0");
}

}  // namespace

std::string pcboard_dat_text(const std::map<int, std::string>& lines, int count, bool lf_only) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = lines.find(n);
    if (it != lines.end())
      text += it->second;
    else if (n == 1)
      text += kKnownVersion;
    text += lf_only ? "\n" : "\r\n";
  }
  return text;
}

UserRecordBytes user_record_bytes(const UserFields& f) {
  // Starting from zeros matters for the gaps between fields, such as bytes 98 to 106, which
  // nothing below writes.
  UserRecordBytes r{};
  put_text(r, 0, 25, f.name);
  put_text(r, 25, 24, f.city);
  put_text(r, 49, 12, f.password);
  put_text(r, 61, 13, f.first_phone);
  put_text(r, 74, 13, f.second_phone);
  put_text(r, 87, 6, f.last_date_on);
  put_text(r, 93, 5, f.last_time_on);
  put_byte(r, 107, f.security);
  put_word(r, 108, f.times_on);
  put_byte(r, 110, f.page_length);
  put_word(r, 111, f.uploads);
  put_word(r, 113, f.downloads);
  put_text(r, 123, 30, f.comment_1);
  put_text(r, 153, 30, f.comment_2);
  put_word(r, 183, f.minutes_today);
  put_text(r, 185, 6, f.expiration_date);
  put_byte(r, 191, f.expired_security);
  put_byte(r, 192, f.last_conference);
  put_byte(r, 392, f.door_options);
  put_byte(r, 393, f.door_conference);
  put_byte(r, 394, f.door_file_number);
  return r;
}

// Records follow each other without separators, so record n starts at byte (n - 1) * 400; record
// 2, the default in CallerFields, starts at 400.
std::string users_file(const std::vector<UserRecordBytes>& records) {
  std::string bytes;
  for (const UserRecordBytes& r : records) bytes.append(r.begin(), r.end());
  return bytes;
}

std::string pcboard_sys_bytes(const CallerFields& f) {
  std::array<std::uint8_t, 128> s{};
  // Here the gaps are blanks, unlike in a USERS record: bytes 40 to 51, for example, stay blank.
  s.fill(' ');
  put_flag(s, 0, f.display);
  put_flag(s, 2, f.printer);
  put_flag(s, 4, f.page_bell);
  put_flag(s, 6, f.caller_alarm);
  put_byte(s, 8, f.sysop_flag);
  put_flag(s, 9, f.error_corrected);
  put_byte(s, 11, f.graphics_code);
  put_text(s, 13, 5, f.dte_speed);
  put_text(s, 18, 5, f.connect_speed);
  put_word(s, 23, f.user_record_number);
  put_text(s, 25, 15, f.first_name);
  put_word(s, 52, f.logon_minute);
  put_word(s, 54, f.prior_minutes);
  put_text(s, 56, 5, f.logon_time);
  put_word(s, 61, f.time_allowed);
  // Numbers are stored in binary, so conference 0 is a zero byte and not the blank, 32, that the
  // fill left there.
  put_byte(s, 65, f.conference);
  put_word(s, 76, f.conference_minutes);
  put_word(s, 78, f.credit_minutes);
  put_text(s, 80, 4, f.language);
  put_text(s, 84, 25, f.full_name);
  put_word(s, 109, f.time_remaining);
  return std::string(s.begin(), s.end());
}

// Both fields come from one reading of the clock and cannot disagree: 10:05 gives minute 605 and
// "10:05".
void log_on_now(CallerFields& fields) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char logon_time[32];
  std::snprintf(logon_time, sizeof logon_time, "%02d:%02d", local.tm_hour, local.tm_min);
  fields.logon_minute = local.tm_hour * 60 + local.tm_min;
  fields.logon_time = logon_time;
}

// Lines "a" and "b" with last_line_ended off and ctrl_z on give "a", CR LF, "b" and the end mark
// directly after it. With no lines the result is empty apart from that mark.
std::string drop_file_text(const std::vector<std::string>& lines, const DropFileForm& form) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || form.last_line_ended) text += form.end;
  }
  if (form.ctrl_z) text += '\x1a';
  return text;
}

namespace {

std::vector<std::string> changed(std::vector<std::string> lines, const std::map<int, std::string>& changes) {
  for (const auto& [n, text] : changes) {
    if (static_cast<std::size_t>(n) > lines.size()) lines.resize(static_cast<std::size_t>(n));
    lines[static_cast<std::size_t>(n - 1)] = text;
  }
  return lines;
}

}  // namespace

std::vector<std::string> door32_sys_lines(const std::map<int, std::string>& changes) {
  return changed({"2", "7", "38400", "Some BBS 1.0", "12", "Ann Example", "annie", "30", "45", "1", "3"}, changes);
}

std::vector<std::string> door_sys_lines(int count, const std::map<int, std::string>& changes) {
  std::vector<std::string> l = {"COM1:",
                                "38400",
                                "8",
                                "4",
                                "115200",
                                "Y",
                                "N",
                                "Y",
                                "N",
                                "BOB SAMPLE",
                                "Springfield, IL",
                                "217-555-0100",
                                "217-555-0199",
                                "hunter2secret",
                                "55",
                                "17",
                                "03/15/26",
                                "1800",
                                "30",
                                "GR",
                                "24",
                                "Y",
                                "1,2,3",
                                "1",
                                "12/31/27",
                                "9",
                                "Z",
                                "0",
                                "0",
                                "0",
                                "9999"};
  // The 21 extra lines make 31 into 52. Any other `count` gives the short form.
  if (count == 52) {
    std::vector<std::string> more = {"01/01/80",   "C:\\BBS", "C:\\BBS\\GEN",
                                     "Jane Sysop", "bobby",   "00:00",
                                     "Y",          "Y",       "Y",
                                     "7",          "0",       "01/01/26",
                                     "0",          "0",       "0",
                                     "0",          "0",       "0",
                                     "0",          "0",       "0"};
    l.insert(l.end(), more.begin(), more.end());
  }
  return changed(l, changes);
}

std::string make_board(const std::string& dir, const std::map<int, std::string>& dat_lines,
                       const std::vector<UserRecordBytes>& users) {
  std::filesystem::create_directories(dir);
  std::map<int, std::string> lines = dat_lines;
  lines.try_emplace(29, dir + "\\USERS");
  lines.try_emplace(30, dir + "\\CALLER");
  write_file(dir + "/PCBOARD.DAT", pcboard_dat_text(lines));
  std::string users_path = dir + "/USERS";
  write_file(users_path, users_file(users));
  return users_path;
}

}  // namespace test
