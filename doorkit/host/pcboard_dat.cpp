// PCBOARD.DAT: the host's configuration, one setting per line, known only by
// its line number. Read once per door run, never written.
#include "doorkit/host/pcboard_dat.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "doorkit/caller_io/colour.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace kit {

PcboardDat pcboard_dat;

namespace {

constexpr int kLineCount = 150;
constexpr std::size_t kReadBuffer = 8704;
constexpr std::size_t kTextSetting = 254;

struct LineRange {
  int first;
  int last;
};

// Lines taken with the plain reader; every other line (and line 113, which
// is among them) goes through the reader that passes over "#" lines.
constexpr LineRange kPlainReads[] = {
    {2, 2},   {4, 5},   {25, 26}, {28, 38}, {41, 42}, {46, 47},  {53, 58},   {61, 61},   {71, 72},   {77, 78},
    {81, 82}, {84, 84}, {86, 87}, {89, 92}, {94, 94}, {96, 107}, {109, 112}, {114, 116}, {118, 120}, {149, 149},
};

// Caller characters that never reach the door while allow_all_characters is
// clear: control codes other than the editing keys, and the PC graphics and
// foreign letters that confused the host's own input.
constexpr LineRange kDiscarded[] = {
    {0, 7}, {10, 12}, {14, 26}, {30, 30}, {128, 168}, {224, 246}, {251, 254},
};

bool skipping_read(int line) {
  if (line == 113) return true;
  for (const LineRange& r : kPlainReads)
    if (line >= r.first && line <= r.last) return false;
  return true;
}

std::string next_line(platform::BufferedText& dat, bool skipping) {
  machine::ShortString<255> text;
  platform::read_line_fast(dat, text, 256);
  while (skipping && !text.empty() && text[0] == '#') platform::read_line_fast(dat, text, 256);
  return text.str();
}

bool flag_value(std::string_view line) { return !line.empty() && (line[0] == '-' || line[0] == 'Y'); }

void text_setting(SavedText& ref, std::string_view line) { savestr(ref, line.substr(0, kTextSetting)); }

void check_version(std::string_view line) {
  if (line.size() < 22 || line[20] != '1' || line[21] != '4')
    platform::local_write("Warning: DOOR not tested with this version of PCBoard!\r\n");
}

// The port from the 4th character: "COM1" gives 0, "COM2" 1, "NONE" -1. A
// line too short to have one names no port.
std::int16_t port_value(std::string_view line) {
  if (line.size() < 4 || line[3] == 'E') return -1;
  return static_cast<std::int16_t>(static_cast<unsigned char>(line[3]) - '1');
}

// `line_110` keeps that line until line 111 completes the reset colour.
void take_setting(int n, std::string_view line, std::string& line_110) {
  switch (n) {
    case 1: check_version(line.substr(0, 255)); break;
    case 2: text_setting(pcboard_dat.sysop_name, line); break;
    case 5: pcboard_dat.local_graphics_default = flag_value(line); break;
    case 29: text_setting(pcboard_dat.users_path, line); break;
    case 30: text_setting(pcboard_dat.caller_log_path, line); break;
    case 41: text_setting(pcboard_dat.node_status_path, line); break;
    case 47: text_setting(pcboard_dat.closing_file_name, line); break;
    case 52: comm.com_port = port_value(line); break;
    case 56: text_setting(pcboard_dat.off_hook_command, line); break;
    case 57: comm.ignore_cts = flag_value(line); break;
    case 61: pcboard_dat.off_hook_every_logoff = flag_value(line); break;
    case 71: pcboard_dat.allow_all_characters = flag_value(line); break;
    case 78: pcboard_dat.return_to_dos = flag_value(line); break;
    case 81: pcboard_dat.check_expiration = flag_value(line); break;
    case 89: pcboard_dat.keyboard_timeout = integer_value(line); break;
    case 90: pcboard_dat.multi_node = flag_value(line); break;
    case 91: text_setting(pcboard_dat.node_text, line); break;
    case 96: pcboard_dat.scratch_extension = line; break;
    case 110: line_110 = line.substr(0, kTextSetting); break;
    case 111: {
      machine::ShortString<8> reset = line.substr(0, kTextSetting);
      reset.append(";");
      reset.append(line_110);
      colours.colour_table[0] = reset;
      break;
    }
    case 112: pcboard_dat.event_active = flag_value(line); break;
    case 113: pcboard_dat.event_time = line; break;
    case 114: pcboard_dat.event_lead_minutes = integer_value(line); break;
    case 116: pcboard_dat.event_no_clamp = flag_value(line); break;
    case 119: text_setting(pcboard_dat.printer_number, line); break;
    default:
      if (n >= 97 && n <= 106) text_setting(pcboard_dat.sysop_macros[n - 97], line);
      break;
  }
}

}  // namespace

// Only the first nine characters count, so the value always fits.
std::int32_t integer_value(std::string_view line) {
  line = line.substr(0, 9);
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  if (i == line.size()) return 0;
  std::int32_t value = 0;
  for (; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    value = value * 10 + (line[i] - '0');
  }
  return negative ? -value : value;
}

namespace {

constexpr char kEndOfFileMark = 26;

// The same file, whether or not it exists yet: a caller log must never be
// appended to a file the host reads as something else.
bool same_host_file(const std::string& a, const std::string& b) {
  std::error_code failed;
  if (std::filesystem::equivalent(a, b, failed)) return true;
  auto ca = std::filesystem::weakly_canonical(a, failed);
  if (failed) return a == b;
  auto cb = std::filesystem::weakly_canonical(b, failed);
  if (failed) return a == b;
  return ca == cb;
}

// A caller log that names one of the host's own files (a PCBOARD.DAT that
// lost a line puts the USERS file there) is refused, once, and the door runs
// without a log.
void refuse_host_file_as_log() {
  // A line missing at the end reads as the end-of-file mark: no name at all.
  if (trim_right(pcboard_dat.caller_log_path).empty()) return;
  const std::string log = host_file_name(pcboard_dat.caller_log_path);
  const std::pair<const char*, std::string> host_files[] = {
      {"the USERS file", pcboard_dat.users_path},
      {"PCBOARD.SYS", environment.pcboard_sys_path.str()},
      {"PCBOARD.DAT", join_path(environment.system_dir, "PCBOARD.DAT")},
      {"the node status file", pcboard_dat.node_status_path},
      {"EVENT.SYS", join_path(environment.system_dir, "EVENT.SYS")},
      {"EVENT.BAT", join_path(environment.system_dir, "EVENT.BAT")},
      {"$DOOR.BAT", environment.door_bat_path.str()},
      {"the door configuration file", environment.config_file_name.str()},
  };
  for (const auto& [what, dos_name] : host_files) {
    if (trim_right(dos_name).empty() || !same_host_file(log, host_file_name(dos_name))) continue;
    std::string note = "Caller log " + log + " is " + what + ": no caller log kept";
    platform::local_write_line(note);
    note_for_stderr(note);
    release_saved(pcboard_dat.caller_log_path);
    return;
  }
}

}  // namespace

bool discarded_character(std::uint8_t c) {
  for (const LineRange& r : kDiscarded)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

void read_pcboard_dat() {
  platform::BufferedText dat;
  platform::assign_buffered(dat, join_path(environment.system_dir, "PCBOARD.DAT"));
  platform::set_text_buffer(dat, kReadBuffer);
  if (platform::text_reset(dat) != 0) cant_open();

  pcboard_dat.highest_conference = 0;
  pcboard_dat.pcboard_dat_first_missing = 0;
  std::string line_110;
  for (int n = 1; n <= kLineCount; ++n) {
    std::string line = next_line(dat, skipping_read(n));
    if (pcboard_dat.pcboard_dat_first_missing == 0 && line.size() == 1 && line[0] == kEndOfFileMark)
      pcboard_dat.pcboard_dat_first_missing = n;
    take_setting(n, line, line_110);
  }
  platform::text_close(dat);

  if (pcboard_dat.multi_node)
    savestr(pcboard_dat.caller_log_path, pcboard_dat.caller_log_path + pcboard_dat.node_text);
  refuse_host_file_as_log();
  comm.seven_bit = pcboard_sys_state.pcboard_sys.bytes[sys_field::graphics_code] == '7';
}

void pcboard_dat_reset() {
  for (SavedText* t : {&pcboard_dat.sysop_name, &pcboard_dat.users_path, &pcboard_dat.caller_log_path,
                       &pcboard_dat.node_status_path, &pcboard_dat.closing_file_name, &pcboard_dat.off_hook_command,
                       &pcboard_dat.node_text, &pcboard_dat.printer_number})
    release_saved(*t);
  for (SavedText& m : pcboard_dat.sysop_macros) release_saved(m);
  pcboard_dat = {};
}

}  // namespace kit
