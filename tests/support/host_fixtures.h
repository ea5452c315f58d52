// Host files built by tests from named values: PCBOARD.DAT by line number,
// USERS records by field, PCBOARD.SYS by field, and a whole board folder.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// A version line with "1" and "4" at characters 21 and 22, which the door
// accepts without a warning.
constexpr std::string_view kKnownVersion = "PCBoard DAT version 14.5";

// PCBOARD.DAT text of `count` lines: the given values on their line numbers
// (1-based), every other line empty except line 1, which is kKnownVersion
// unless given. Lines end in CR LF, or LF when `lf_only`.
std::string pcboard_dat_text(const std::map<int, std::string>& lines, int count = 150, bool lf_only = false);

using UserRecordBytes = std::array<std::uint8_t, 400>;

// The USERS fields the door looks at; text fields are blank padded, numbers
// little-endian, every other byte zero.
struct UserFields {
  std::string name = "JOHN DOE";  // offset 0, 25
  std::string city = "HOBOKEN, NJ";
  std::string password = "SECRET";
  std::string first_phone = "201-555-0100";
  std::string second_phone = "201-555-0199";
  std::string last_date_on = "261201";
  std::string last_time_on = "09:00";
  int security = 10;
  int times_on = 12;
  int page_length = 23;
  int uploads = 0;
  int downloads = 0;
  std::string comment_1;
  std::string comment_2;
  int minutes_today = 0;
  std::string expiration_date = "000000";
  int expired_security = 5;
  int last_conference = 0;
  int door_options = 0;
  int door_conference = 0;
  int door_file_number = 0;
};

UserRecordBytes user_record_bytes(const UserFields& fields);
std::string users_file(const std::vector<UserRecordBytes>& records);

// PCBOARD.SYS as a host writes it for a caller logged on remotely.
struct CallerFields {
  bool display = true;
  bool printer = false;
  bool page_bell = false;
  bool caller_alarm = true;
  char sysop_flag = ' ';
  bool error_corrected = false;
  char graphics_code = 'Y';
  std::string dte_speed = "38400";
  std::string connect_speed = "14400";
  int user_record_number = 2;
  std::string first_name = "JOHN";
  int logon_minute = 600;
  int prior_minutes = 0;
  std::string logon_time = "10:00";
  int time_allowed = 60;
  int conference = 0;
  int conference_minutes = 0;
  int credit_minutes = 0;
  std::string language;
  std::string full_name = "JOHN DOE";
  int time_remaining = 60;
};

std::string pcboard_sys_bytes(const CallerFields& fields);

// Sets the logon minute and time to now by the real clock, which a door run
// as a program of its own reads.
void log_on_now(CallerFields& fields);

// DOOR32.SYS and DOOR.SYS as a host writes them: its line end, whether the
// last line has one, a DOS end-of-file mark after it.
struct DropFileForm {
  std::string end = "\r\n";
  bool last_line_ended = true;
  bool ctrl_z = false;
};
std::string drop_file_text(const std::vector<std::string>& lines, const DropFileForm& form = {});

// A caller's DOOR32.SYS lines: comm type 2 on descriptor 7, Ann Example
// (alias annie), 45 minutes, ANSI, node 3; `changes` by line number.
std::vector<std::string> door32_sys_lines(const std::map<int, std::string>& changes = {});
// A caller's DOOR.SYS lines, 31 or 52 of them: COM1:, node 4, BOB SAMPLE,
// password hunter2secret, 30 minutes, GR, sysop Jane Sysop and alias bobby
// in the long form; `changes` by line number.
std::vector<std::string> door_sys_lines(int count, const std::map<int, std::string>& changes = {});

// A board folder `dir` (created when missing) holding PCBOARD.DAT and USERS;
// line 29 names dir\USERS and line 30 dir\CALLER unless `dat_lines` gives
// them. Returns the USERS file's host path.
std::string make_board(const std::string& dir, const std::map<int, std::string>& dat_lines,
                       const std::vector<UserRecordBytes>& users);

}  // namespace test
