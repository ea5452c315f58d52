// Drop files of today's hosts (DOOR32.SYS, DOOR.SYS): another source of the
// caller the PCBoard files describe. A drop-file run fills the same kit
// variables and reads or writes no PCBoard file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

enum class DropKind { none, door32, door_sys };

// Where a drop file is damaged: its 1-based line and what is wrong there.
// Never the line's text: a file whose lines have slipped could show a
// password.
struct DropError {
  int line = 0;
  std::string what;
};

// The most minutes left the door takes: its clock counts minutes within one
// day, so more than a day's worth cannot be told apart.
constexpr int kDropMaxMinutes = 1440;

// The caller as a drop file describes it. The DOOR.SYS password is never
// part of it.
struct DropCaller {
  int comm_type = 0;     // DOOR32.SYS: 0 console, 1 serial, 2 telnet socket
  int handle = -1;       // DOOR32.SYS: the inherited descriptor; -1 none handed over
  int com_number = 0;    // DOOR.SYS: n of COMn:, 0 for a local run; any n
                         // (Maximus NG writes the caller's descriptor)
  std::string software;  // DOOR32.SYS line 4, the host's own name
  std::string baud;
  std::string name;
  std::string alias;
  std::string city;
  std::string home_phone;
  std::string work_phone;
  std::string sysop_name;    // DOOR.SYS 52-line form only
  std::string last_date_on;  // yymmdd, empty when the file gives none
  std::string expiration;    // yymmdd, empty when the file gives none
  int security = 0;
  int times_on = 0;
  int minutes_left = 0;  // 0 to kDropMaxMinutes
  int node = 1;
  int page_length = 23;
  char graphics_code = 'N';  // Y, N or 7, as PCBOARD.SYS has it
  bool expert = false;       // checked; the door has no novice menus
  bool display = true;
  bool printer = false;
  bool page_bell = false;
  bool caller_alarm = true;
  bool error_corrected = false;
  // The DOOR.SYS that leaves out line 5 (the DTE rate): every later line
  // came one early.
  bool without_dte_rate = false;
  // The fields the door could not take as written, once each, with the
  // file's line: their defaults were used, or the number was brought into
  // range. read_drop_file adds them to $door.err.
  std::vector<DropError> notes;
};

// What the drop file said, with its start values (the defaults that stand in for PCBOARD.DAT).
struct DropFile {
  // What kind of drop file the second parameter names: a file (not a folder)
  // called door32.sys or door.sys in any case; none for anything else.
  DropKind drop_file_kind = DropKind::none;
  std::string drop_file_path;
  // The caller of the drop file read by read_drop_file.
  DropCaller drop_caller;
  // What a PCBoard run takes from PCBOARD.DAT and the drop file does not say.
  // The first two are the door's settings DROP_FILE_SYSOP and
  // DROP_FILE_LOG_FOLDER.
  std::string drop_sysop_name = "SYSOP";   // "SYSOP"; DOOR.SYS line 35 wins
  std::string drop_log_folder;             // "": the current folder
  std::int32_t drop_keyboard_timeout = 5;  // 5 minutes
};
extern DropFile drop_file;

// The file's kind from its name alone.
DropKind drop_kind_of_name(std::string_view path);

// Reads the text of a drop file (CR LF or LF lines, a Ctrl-Z ends it).
// False, with `error` set, when what the door needs (the line, the caller,
// the time left, the node's line) is missing or unreadable; every other
// field is taken liberally, its default used and noted in `caller.notes`.
// Pure: no file, no screen.
bool parse_drop_file(DropKind kind, std::string_view text, DropCaller& caller, DropError& error);

// Ends the door naming the drop file, its line and the fault.
[[noreturn]] void drop_file_fault(int line, std::string_view what);

// door_start's side: finds out whether the second parameter is a drop file.
void find_drop_file();
// Reads the drop file into drop_caller and fills the host state. Each field
// the door could not take as written is noted in $door.err; a file without
// what the door needs, or one that cannot be read, ends the door naming the
// file, the line and the fault. The caller's line is bound later, by
// choose_caller_line.
void read_drop_file();
// A LOCAL run with a drop file: the defaults in place of PCBOARD.DAT and
// USERS.
void drop_file_local_defaults();
void drop_file_reset();

}  // namespace kit
