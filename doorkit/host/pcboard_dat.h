// PCBOARD.DAT: the host's configuration, read by line number.
#pragma once

#include <cstdint>
#include <string_view>

#include "doorkit/support/helpers.h"
#include "machine/core/short_string.h"

namespace kit {

extern SavedText& sysop_name;                       // line 2
extern bool& local_graphics_default;                // line 5
extern SavedText& users_path;                       // line 29
extern SavedText& caller_log_path;                  // line 30 (+ node text on multi-node)
extern SavedText& node_status_path;                 // line 41
extern SavedText& closing_file_name;                // line 47
extern SavedText& off_hook_command;                 // line 56
extern bool& off_hook_every_logoff;                 // line 61
extern bool& allow_all_characters;                  // line 71
extern bool& return_to_dos;                         // line 78
extern bool& check_expiration;                      // line 81
extern std::int32_t& keyboard_timeout;              // line 89, minutes
extern bool& multi_node;                            // line 90
extern SavedText& node_text;                        // line 91
extern machine::ShortString<4>& scratch_extension;  // line 96, start ".ZIP"
extern SavedText (&sysop_macros)[10];               // lines 97-106
extern bool& event_active;                          // line 112
extern machine::ShortString<7>& event_time;         // line 113
extern std::int32_t& event_lead_minutes;            // line 114
extern bool& event_no_clamp;                        // line 116
extern SavedText& printer_number;                   // line 119
extern int& highest_conference;
extern std::uint8_t (&conference_flags)[5 * 256];
// The first setting line the file did not have (0 when none was missing).
extern int& pcboard_dat_first_missing;

// A signed decimal in the first nine characters after leading blanks; any
// other character, a trailing blank included, makes the value 0.
std::int32_t integer_value(std::string_view line);

// Caller characters thrown away while allow_all_characters is clear.
bool discarded_character(std::uint8_t c);

void read_pcboard_dat();

void pcboard_dat_reset();

}  // namespace kit
