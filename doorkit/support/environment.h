// Start values, the command line, host file names and per-caller file names.
#pragma once

#include <string>
#include <vector>

#include "machine/core/short_string.h"

namespace kit {

// The command-line parameters (without the program name).
extern std::vector<std::string>& parameters;

extern machine::ShortString<50>& config_file_name;
extern machine::ShortString<50>& system_dir;
extern char& run_mode;
extern bool& no_more_prompts;
extern machine::ShortString<50>& door_bat_path;
extern machine::ShortString<50>& pcboard_sys_path;
extern machine::ShortString<50>& comspec;
extern machine::ShortString<50>& door_res_path;
extern machine::ShortString<50>& door_file_number;
extern machine::ShortString<50>& scratch_file_name;
extern machine::ShortString<50>& mail_file_name;
extern machine::ShortString<50>& capture_file_name;

void init_environment(int argc, const char* const* argv);
void build_door_file_names();

void environment_reset();

}  // namespace kit
