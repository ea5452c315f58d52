// Stub: replaced by the environment module.
#include "doorkit/support/environment.h"

namespace kit {
std::vector<std::string> parameters;
machine::ShortString<50> config_file_name, system_dir, door_bat_path, pcboard_sys_path, comspec,
    door_res_path, door_file_number, scratch_file_name, mail_file_name, capture_file_name;
char run_mode = '-';
bool no_more_prompts = false;
void init_environment(int, const char* const*) {}
void build_door_file_names() {}
void environment_reset() {}
}  // namespace kit
