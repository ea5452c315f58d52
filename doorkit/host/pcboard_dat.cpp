// Stub: replaced by the PCBOARD.DAT reader.
#include "doorkit/host/pcboard_dat.h"

namespace kit {
SavedText sysop_name, users_path, caller_log_path, node_status_path, closing_file_name, off_hook_command,
    node_text, sysop_macros[10], printer_number;
bool local_graphics_default, off_hook_every_logoff, allow_all_characters, return_to_dos, check_expiration,
    multi_node, event_active, event_no_clamp;
std::int32_t keyboard_timeout, event_lead_minutes;
machine::ShortString<4> scratch_extension = ".ZIP";
machine::ShortString<7> event_time;
int highest_conference = 0;
std::uint8_t conference_flags[5 * 256];
bool discarded_character(std::uint8_t) { return false; }
void read_pcboard_dat() {}
void pcboard_dat_reset() {}
}  // namespace kit
