// Start values, the command line, host file names and per-caller file names.
#pragma once

#include <string>
#include <vector>

#include "machine/core/short_string.h"

namespace kit {

// The door's command line and the names it found, with their start values.
struct Environment {
  // The command-line parameters (without the program name).
  std::vector<std::string> parameters;
  machine::ShortString<50> config_file_name;
  machine::ShortString<50> system_dir;
  char run_mode = '-';
  bool no_more_prompts = false;
  machine::ShortString<50> door_bat_path;
  machine::ShortString<50> pcboard_sys_path;
  machine::ShortString<50> comspec;
  machine::ShortString<50> door_res_path;
  machine::ShortString<50> door_file_number;
  machine::ShortString<50> scratch_file_name;
  machine::ShortString<50> mail_file_name;
  machine::ShortString<50> capture_file_name;
};
extern Environment environment;

void init_environment(int argc, const char* const* argv);
void build_door_file_names();

void environment_reset();

}  // namespace kit
