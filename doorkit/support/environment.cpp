// Start values of the kit, the command line, the host file names and the
// per-caller file names. Nothing here touches a file.
#include "doorkit/support/environment.h"

#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/caller_line.h"
#include "doorkit/host/door.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/node_status.h"
#include "doorkit/timing/time_limits.h"
#include "machine/dos/process.h"

namespace kit {

Environment environment;

namespace {

// The host's shared records and the caller texts, as before any host file is read.
void clear_shared_state() {
  pcboard_sys_reset();
  user_record_reset();
  pcboard_dat_reset();
  door.home_directory.clear();
  line_input.command_line.clear();
  output.type_ahead.clear();
  line_input.hotkey_chars.clear();
  node_state.flagged_list.clear();
  output.line_counter = 0;
  exit_state.exit_reported = false;
}

void take_parameters() {
  if (environment.parameters.size() >= 1) environment.config_file_name = environment.parameters[0];
  if (environment.parameters.size() >= 2) {
    environment.system_dir = environment.parameters[1];
    // "C:\" becomes "C:" so that joining a name gives "C:\NAME", not "C:\\NAME".
    if (environment.system_dir.size() == 3) environment.system_dir.pop_back();
  }
  if (environment.parameters.size() >= 3 && !environment.parameters[2].empty()) {
    const std::string& third = environment.parameters[2];
    environment.run_mode = third[0];
    environment.no_more_prompts = third.size() == 2 && third[1] == 'G';
  }
}

}  // namespace

void init_environment(int argc, const char* const* argv) {
  environment_reset();
  caller_line.handover_address.clear();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    // --connect [HOST:]PORT: a host that waits for the door to connect to it.
    if (arg == "--connect" && i + 1 < argc) {
      caller_line.handover_address = argv[++i] ? argv[i] : "";
      continue;
    }
    if (arg.substr(0, 10) == "--connect=") {
      caller_line.handover_address = arg.substr(10);
      continue;
    }
    environment.parameters.emplace_back(arg);
  }
  if (!caller_line.handover_address.empty() && caller_line.handover_address.find(':') == std::string::npos)
    caller_line.handover_address = "127.0.0.1:" + caller_line.handover_address;

  clear_shared_state();
  time_limits.activity_code = '0';
  time_limits.last_tick = seconds_of_day();
  take_parameters();
  savestr(pcboard_dat.caller_log_path, "");
  environment.door_bat_path = join_path(environment.system_dir, "$DOOR.BAT");
  environment.pcboard_sys_path = join_path(environment.system_dir, "PCBOARD.SYS");
  environment.comspec = machine::env_get("COMSPEC");
}

void build_door_file_names() {
  environment.door_file_number = std::to_string(user_state.user_record[user_field::door_file_number]);
  environment.scratch_file_name = environment.door_file_number;
  environment.scratch_file_name.append(pcboard_dat.scratch_extension);
  environment.mail_file_name = environment.scratch_file_name;
  environment.door_res_path = "\\$DOOR.RES";
  environment.capture_file_name = "DEBUG";
  if (pcboard_dat.multi_node) environment.capture_file_name.append(pcboard_dat.node_text);
  environment.capture_file_name.append(".OUT");
}

void environment_reset() { environment = {}; }

}  // namespace kit
