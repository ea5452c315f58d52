// The door's own settings, read after the six fixed lines of the configuration
// file. A new setting is one row of the table below; its variable lives with
// the module that uses it.
#include "application/settings.h"

#include "application/check_marks.h"
#include "application/connect.h"
#include "application/find.h"
#include "doorkit/caller_io/terminal_probe.h"
#include "doorkit/host/caller_line.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace app {

Settings settings;

namespace {

// In the order of the caller terminal's Charset.
constexpr std::string_view kCharsets[] = {"AUTO", "CP437", "UTF8"};
// In the order of kit::TelnetHandover.
constexpr std::string_view kTelnetWords[] = {"AUTO", "ON", "OFF"};

const SettingRow kRows[] = {
    {"FIND", SettingKind::on_off, &find_state.find_on},
    // Connecting callers to the listed boards, and to the sysop's own network too.
    {"CONNECT", SettingKind::on_off, &connect_state.connect_on},
    {"CONNECT_LOCAL", SettingKind::on_off, &connect_state.connect_local_on},
    {"CONNECT_ESCAPE", SettingKind::choice, &connect_state.connect_escape, connect_escape_words()},
    {"CONNECT_CP437", SettingKind::on_off, &connect_state.connect_cp437_on},
    // What ringindex --check found: boards silent this many days left out of C.
    {"CHECK_HIDE_DAYS", SettingKind::count, &check_shown.check_hide_days},
    // Runs from a DOOR32.SYS or DOOR.SYS, where no PCBOARD.DAT names them.
    {"DROP_FILE_SYSOP", SettingKind::text, &kit::drop_file.drop_sysop_name},
    {"DROP_FILE_LOG_FOLDER", SettingKind::text, &kit::drop_file.drop_log_folder},
    // The caller's terminal: learnt at the start (AUTO), or said by the sysop.
    {"CHARSET", SettingKind::choice, &kit::terminal_probe.charset_setting, kCharsets},
    // Whether a socket a drop file hands over carries raw telnet.
    {"TELNET", SettingKind::choice, &kit::caller_line.telnet_handover, kTelnetWords},
};

}  // namespace

std::span<const SettingRow> setting_rows() { return kRows; }

std::string apply_setting_line(std::string_view line, std::span<const SettingRow> rows) {
  if (kit::trimmed(line).empty()) return {};
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "not NAME=VALUE";
  std::string name = kit::upper_case(kit::trimmed(line.substr(0, equals)));
  if (name.empty()) return "not NAME=VALUE";
  std::string value(kit::trimmed(line.substr(equals + 1)));
  for (const SettingRow& row : rows) {
    if (row.name != name) continue;
    switch (row.kind) {
      case SettingKind::on_off: {
        std::string word = kit::upper_case(value);
        if (word != "ON" && word != "OFF") return name + " takes ON or OFF";
        *std::get<bool*>(row.where) = word == "ON";
        return {};
      }
      case SettingKind::text: *std::get<std::string*>(row.where) = value; return {};
      case SettingKind::count: {
        int number = 0;
        bool digits = !value.empty() && value.size() <= 5;
        for (char c : value) {
          if (c < '0' || c > '9') digits = false;
          number = number * 10 + (c - '0');
        }
        if (!digits) return name + " takes a number from 0 to 99999";
        *std::get<int*>(row.where) = number;
        return {};
      }
      case SettingKind::choice: {
        std::string word = kit::upper_case(value);
        std::string words;
        for (std::size_t i = 0; i < row.words.size(); ++i) {
          if (row.words[i] == word) {
            *std::get<int*>(row.where) = static_cast<int>(i);
            return {};
          }
          words += (i == 0 ? "" : i + 1 == row.words.size() ? " or " : ", ") + std::string(row.words[i]);
        }
        return name + " takes " + words;
      }
    }
  }
  return "no setting is named " + name;
}

void read_settings(platform::BufferedText& file, int line_number) {
  for (; !platform::text_eof(file); ++line_number) {
    std::string line = platform::text_read_line(file, 255);
    std::string why = apply_setting_line(line, kRows);
    if (why.empty()) continue;
    std::string fault = kit::environment.config_file_name.str() + " line " + std::to_string(line_number) +
                        " ignored (" + why + "): " + line;
    kit::error_note(fault);
    settings.setting_faults.push_back(fault);
  }
}

void read_settings_early() {
  std::string text;
  // A configuration file is a few lines; more than this is not one.
  if (!platform::read_small_file(kit::environment.config_file_name.view(), 65536, text)) return;
  int number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (++number > 6 && line.size() <= 255) apply_setting_line(line, kRows);
  }
}

void show_setting_faults() {
  for (const std::string& fault : settings.setting_faults) platform::local_write_line(fault);
}

void settings_reset() { settings = {}; }

}  // namespace app
