// PCBOARD.DAT: the host's configuration, read by line number.
#pragma once

#include <cstdint>
#include <string_view>

#include "doorkit/support/helpers.h"
#include "machine/core/short_string.h"

namespace kit {

// What PCBOARD.DAT said, with the start values before it is read.
struct PcboardDat {
  SavedText sysop_name;                                // line 2
  bool local_graphics_default = false;                 // line 5
  SavedText users_path;                                // line 29
  SavedText caller_log_path;                           // line 30 (+ node text on multi-node)
  SavedText node_status_path;                          // line 41
  SavedText closing_file_name;                         // line 47
  SavedText off_hook_command;                          // line 56
  bool off_hook_every_logoff = false;                  // line 61
  bool allow_all_characters = false;                   // line 71
  bool return_to_dos = false;                          // line 78
  bool check_expiration = false;                       // line 81
  std::int32_t keyboard_timeout = 0;                   // line 89, minutes
  bool multi_node = false;                             // line 90
  SavedText node_text;                                 // line 91
  machine::ShortString<4> scratch_extension = ".ZIP";  // line 96, start ".ZIP"
  SavedText sysop_macros[10];                          // lines 97-106
  bool event_active = false;                           // line 112
  machine::ShortString<7> event_time;                  // line 113
  std::int32_t event_lead_minutes = 0;                 // line 114
  bool event_no_clamp = false;                         // line 116
  SavedText printer_number;                            // line 119
  int highest_conference = 0;
  std::uint8_t conference_flags[5 * 256]{};
  // The first setting line the file did not have (0 when none was missing).
  int pcboard_dat_first_missing = 0;
};
extern PcboardDat pcboard_dat;

// A signed decimal in the first nine characters after leading blanks; any
// other character, a trailing blank included, makes the value 0.
std::int32_t integer_value(std::string_view line);

// Caller characters thrown away while allow_all_characters is clear.
bool discarded_character(std::uint8_t c);

void read_pcboard_dat();

void pcboard_dat_reset();

}  // namespace kit
