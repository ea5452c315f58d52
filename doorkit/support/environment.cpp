// Start values of the kit, the command line, the host file names and the
// per-caller file names. Nothing here touches a file.
#include "doorkit/support/environment.h"

#include "doorkit/console/line_input.h"
#include "doorkit/console/output.h"
#include "doorkit/host/caller_line.h"
#include "doorkit/host/door.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/node_status.h"
#include "doorkit/timing/time_limits.h"
#include "machine/process.h"

namespace kit {

namespace {

// The door's command line and the names it found, with their start values.
struct Environment {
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
Environment environment;

}  // namespace

std::vector<std::string>& parameters = environment.parameters;
machine::ShortString<50>& config_file_name = environment.config_file_name;
machine::ShortString<50>& system_dir = environment.system_dir;
char& run_mode = environment.run_mode;
bool& no_more_prompts = environment.no_more_prompts;
machine::ShortString<50>& door_bat_path = environment.door_bat_path;
machine::ShortString<50>& pcboard_sys_path = environment.pcboard_sys_path;
machine::ShortString<50>& comspec = environment.comspec;
machine::ShortString<50>& door_res_path = environment.door_res_path;
machine::ShortString<50>& door_file_number = environment.door_file_number;
machine::ShortString<50>& scratch_file_name = environment.scratch_file_name;
machine::ShortString<50>& mail_file_name = environment.mail_file_name;
machine::ShortString<50>& capture_file_name = environment.capture_file_name;

namespace {

// The host's shared records and the caller texts, as before any host file is read.
void clear_shared_state() {
  pcboard_sys_reset();
  user_record_reset();
  pcboard_dat_reset();
  home_directory.clear();
  command_line.clear();
  type_ahead.clear();
  hotkey_chars.clear();
  flagged_list.clear();
  line_counter = 0;
  exit_reported = false;
}

void take_parameters() {
  if (parameters.size() >= 1) config_file_name = parameters[0];
  if (parameters.size() >= 2) {
    system_dir = parameters[1];
    // "C:\" becomes "C:" so that joining a name gives "C:\NAME", not "C:\\NAME".
    if (system_dir.size() == 3) system_dir.pop_back();
  }
  if (parameters.size() >= 3 && !parameters[2].empty()) {
    const std::string& third = parameters[2];
    run_mode = third[0];
    no_more_prompts = third.size() == 2 && third[1] == 'G';
  }
}

}  // namespace

void init_environment(int argc, const char* const* argv) {
  environment_reset();
  connect_target.clear();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    // --connect [HOST:]PORT: a host that waits for the door to connect to it.
    if (arg == "--connect" && i + 1 < argc) {
      connect_target = argv[++i] ? argv[i] : "";
      continue;
    }
    if (arg.substr(0, 10) == "--connect=") {
      connect_target = arg.substr(10);
      continue;
    }
    parameters.emplace_back(arg);
  }
  if (!connect_target.empty() && connect_target.find(':') == std::string::npos)
    connect_target = "127.0.0.1:" + connect_target;

  clear_shared_state();
  activity_code = '0';
  last_tick = seconds_of_day();
  take_parameters();
  savestr(caller_log_path, "");
  door_bat_path = join_path(system_dir, "$DOOR.BAT");
  pcboard_sys_path = join_path(system_dir, "PCBOARD.SYS");
  comspec = machine::env_get("COMSPEC");
}

void build_door_file_names() {
  door_file_number = std::to_string(user_record[user_field::door_file_number]);
  scratch_file_name = door_file_number;
  scratch_file_name.append(scratch_extension);
  mail_file_name = scratch_file_name;
  door_res_path = "\\$DOOR.RES";
  capture_file_name = "DEBUG";
  if (multi_node) capture_file_name.append(node_text);
  capture_file_name.append(".OUT");
}

void environment_reset() { environment = {}; }

}  // namespace kit
