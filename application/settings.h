// The door's own settings: the lines after the sixth of its configuration
// file, one NAME=VALUE a line. Names and the words ON and OFF may be in any
// case; blanks around them, and blank lines, are ignored.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dos_file.h"

namespace app {

enum class SettingKind {
  on_off,  // ON or OFF
  text,    // the value as written, blanks around it dropped
  choice,  // one of the row's words, in any case; its place among them
  count,   // a whole number from 0
};

// Where a setting's value goes: a flag for on_off, a text for text, a number
// for choice and count.
using SettingTarget = std::variant<bool*, std::string*, int*>;

struct SettingRow {
  std::string_view name;  // in capitals
  SettingKind kind;
  SettingTarget where;
  std::span<const std::string_view> words = {};  // choice: in capitals
};

// Every setting the door knows, one row each.
std::span<const SettingRow> setting_rows();

// Takes one settings line into the row it names. Returns why the line was
// refused, or an empty text when it was taken (a blank line is taken).
std::string apply_setting_line(std::string_view line, std::span<const SettingRow> rows);

// What the settings file got wrong, empty at the start.
struct Settings {
  // Lines refused in this run, each naming its line: already in "$door.err",
  // and shown on the local screen by show_setting_faults.
  std::vector<std::string> setting_faults;
};
extern Settings settings;

// Reads the rest of `file` as settings lines, `line_number` being the number
// of the next line in the file.
void read_settings(platform::BufferedText& file, int line_number);

// Takes the settings of the configuration file before the door starts: how
// the caller's line is spoken to must be known when it is opened. Quiet: a
// file that cannot be read, or a bad line, is reported by read_settings.
void read_settings_early();

// The refused lines on the local screen, where the sysop sees them once the
// start-up screen is up.
void show_setting_faults();

void settings_reset();

}  // namespace app
