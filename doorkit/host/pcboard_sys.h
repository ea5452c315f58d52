// PCBOARD.SYS: the host's hand-over of the caller, kept as an image in the
// host's layout and written back at the end of the door run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/core/short_string.h"

namespace kit {

// Field offsets in the image.
namespace sys_field {
constexpr int display_flag = 0;
constexpr int printer_flag = 2;
constexpr int page_bell_flag = 4;
constexpr int caller_alarm_flag = 6;
constexpr int sysop_flag = 8;
constexpr int error_corrected_flag = 9;
constexpr int graphics_code = 11;
constexpr int dte_speed = 13;      // 5
constexpr int connect_speed = 18;  // 5
constexpr int user_record_number = 23;
constexpr int first_name = 25;  // 15
constexpr int logon_minute = 52;
constexpr int prior_minutes = 54;
constexpr int logon_time = 56;  // 5
constexpr int time_allowed = 61;
constexpr int conference = 65;  // 1 byte
constexpr int conference_minutes = 76;
constexpr int credit_minutes = 78;
constexpr int language = 80;   // 4
constexpr int full_name = 84;  // 25
constexpr int time_remaining = 109;
}  // namespace sys_field

constexpr int kPcboardSysSize = 128;

struct PcboardSys {
  std::uint8_t bytes[kPcboardSysSize];
  // Bytes past 128 that newer hosts write; carried through unchanged.
  std::string extra;
};

// Field access on the image.
bool sys_flag(int offset);               // first character '-'
void sys_set_flag(int offset, bool on);  // "-1" or " 0"
void sys_toggle_flag(int offset);
std::int16_t sys_word(int offset);
void sys_set_word(int offset, std::int16_t value);
std::string sys_text(int offset, int width);
void sys_set_text(int offset, int width, std::string_view text);

// The PCBOARD.SYS image and what the door takes from it, with the start values.
struct PcboardSysState {
  PcboardSys pcboard_sys{};
  bool local_connect = true;
  machine::ShortString<8> baud_text;
  bool graphics_mode = false;
  machine::ShortString<20> first_name;
  machine::ShortString<4> language;
  // The image as the host wrote it, and the fields (offset, width) the door
  // holds its own way while it runs; those go back as the host wrote them.
  std::uint8_t host_bytes[kPcboardSysSize]{};
  std::vector<std::pair<int, int>> host_fields;
};
extern PcboardSysState pcboard_sys_state;

void read_pcboard_sys();
void write_pcboard_sys();
void clear_pcboard_sys();

void pcboard_sys_reset();

}  // namespace kit
