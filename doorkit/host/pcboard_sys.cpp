// PCBOARD.SYS: read once at start, changed in memory, written back at the end.
// Whatever the host wrote is carried through, including bytes past 128 that
// newer hosts add.
#include "doorkit/host/pcboard_sys.h"

#include <cstring>
#include <utility>
#include <vector>

#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "machine/dos/process.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace kit {

PcboardSysState pcboard_sys_state;

namespace {

// Bytes past 128 that newer hosts write are read this many at a time, all of
// them, so that the write-back returns the host's file whole.
constexpr int kExtraChunk = 4096;
constexpr int kLastMinuteOfDay = 1439;
constexpr std::size_t kIcyBoardSysSize = 148;
constexpr int kIcyBoardTimeAllowed = 32767;

// Why the image describes no logged-on caller, empty when it does.
std::string invalid_image() {
  const std::uint8_t* b = pcboard_sys_state.pcboard_sys.bytes;
  if (b[sys_field::full_name] <= 32) return "no caller's name";
  std::uint8_t r0 = b[sys_field::user_record_number];
  std::uint8_t r1 = b[sys_field::user_record_number + 1];
  if ((r0 == ' ' && r1 == ' ') || (r0 == '-' && r1 == '1')) return "no caller's record number";
  return {};
}

// The field is the door's own until the write-back, which gives the host's
// bytes back.
void hold_host_field(int offset, int width) { pcboard_sys_state.host_fields.emplace_back(offset, width); }

// WWIV writes the caller's total minutes on line, ever, in the logon minute:
// far past the day. The time the host allows is then counted from the door's
// own start, so the caller is shown the time the host gave, and the user
// record is charged only the door's minutes; the host gets its own number
// back.
void count_from_door_start() {
  int minute = get_word(pcboard_sys_state.pcboard_sys.bytes, sys_field::logon_minute);
  if (minute <= kLastMinuteOfDay) return;
  hold_host_field(sys_field::logon_minute, 2);
  sys_set_word(sys_field::logon_minute, minute_of_day());
}

// icy_board writes 148 bytes and allows every caller 32,767 minutes; the
// caller's own minutes are in the time left, the record number counts from
// 0 and the times are UTC. The door counts those minutes from its own start
// (as for WWIV) and reads the record the host meant.
void read_icy_board(std::size_t size) {
  if (size != kIcyBoardSysSize || sys_word(sys_field::time_allowed) != kIcyBoardTimeAllowed) return;
  for (int offset : {sys_field::user_record_number, sys_field::logon_minute, sys_field::time_allowed})
    hold_host_field(offset, 2);
  hold_host_field(sys_field::logon_time, 5);
  const int record = get_word(pcboard_sys_state.pcboard_sys.bytes, sys_field::user_record_number);
  // The last 0-based number has no 1-based one: 0, which is no record.
  put_word(pcboard_sys_state.pcboard_sys.bytes, sys_field::user_record_number,
           static_cast<std::uint16_t>(record + 1));
  sys_set_word(sys_field::time_allowed, sys_word(sys_field::time_remaining));
  sys_set_word(sys_field::logon_minute, minute_of_day());
  sys_set_text(sys_field::logon_time, 5, time_text());
}

}  // namespace

bool sys_flag(int offset) { return pcboard_sys_state.pcboard_sys.bytes[offset] == '-'; }

void sys_set_flag(int offset, bool on) {
  put_field(pcboard_sys_state.pcboard_sys.bytes, offset, 2, on ? "-1" : " 0");
}

void sys_toggle_flag(int offset) { sys_set_flag(offset, !sys_flag(offset)); }

std::int16_t sys_word(int offset) {
  return static_cast<std::int16_t>(get_word(pcboard_sys_state.pcboard_sys.bytes, offset));
}

void sys_set_word(int offset, std::int16_t value) {
  put_word(pcboard_sys_state.pcboard_sys.bytes, offset, static_cast<std::uint16_t>(value));
}

std::string sys_text(int offset, int width) { return get_field(pcboard_sys_state.pcboard_sys.bytes, offset, width); }

void sys_set_text(int offset, int width, std::string_view text) {
  put_field(pcboard_sys_state.pcboard_sys.bytes, offset, width, text);
}

void read_pcboard_sys() {
  int handle = platform::dos_open(environment.pcboard_sys_path, 0);
  if (handle == -1) cant_open();
  int got = platform::dos_read(handle, pcboard_sys_state.pcboard_sys.bytes, kPcboardSysSize);
  pcboard_sys_state.pcboard_sys.extra.clear();
  if (got == kPcboardSysSize) {
    char more[kExtraChunk];
    int n = 0;
    while ((n = platform::dos_read(handle, more, kExtraChunk)) > 0)
      pcboard_sys_state.pcboard_sys.extra.append(more, static_cast<std::size_t>(n));
  }
  platform::dos_close(handle);

  if (std::string reason = invalid_image(); !reason.empty()) {
    platform::local_write_line("User not logged in or Invalid PCBOARD.SYS!");
    std::string named = host_file_name(environment.pcboard_sys_path) + ": " + reason;
    platform::local_write_line(named);
    note_for_stderr(named);
    error_note("User not logged in or Invalid PCBOARD.SYS! " + named);
    if (environment.run_mode == '-' || environment.run_mode == 'N' || environment.run_mode == 'R')
      platform::dos_delete(environment.door_bat_path);
    delay_ms(2000);
    throw machine::ProgramExit{0};
  }

  std::memcpy(pcboard_sys_state.host_bytes, pcboard_sys_state.pcboard_sys.bytes, kPcboardSysSize);
  pcboard_sys_state.host_fields.clear();
  read_icy_board(got == kPcboardSysSize ? kPcboardSysSize + pcboard_sys_state.pcboard_sys.extra.size() : 0);
  count_from_door_start();
  pcboard_sys_state.local_connect = pcboard_sys_state.pcboard_sys.bytes[sys_field::connect_speed] == 'L';
  pcboard_sys_state.baud_text = trim_right(sys_text(sys_field::connect_speed, 5));
  pcboard_sys_state.graphics_mode = pcboard_sys_state.pcboard_sys.bytes[sys_field::graphics_code] == 'Y';
  pcboard_sys_state.first_name = trim_right(sys_text(sys_field::first_name, 15));
  pcboard_sys_state.language = trim_right(sys_text(sys_field::language, 4));
}

void write_pcboard_sys() {
  int handle = platform::dos_create(environment.pcboard_sys_path);
  if (handle == -1) return;
  std::uint8_t bytes[kPcboardSysSize];
  std::memcpy(bytes, pcboard_sys_state.pcboard_sys.bytes, kPcboardSysSize);
  for (auto [offset, width] : pcboard_sys_state.host_fields)
    std::memcpy(bytes + offset, pcboard_sys_state.host_bytes + offset, static_cast<std::size_t>(width));
  platform::dos_write(handle, bytes, kPcboardSysSize);
  if (!pcboard_sys_state.pcboard_sys.extra.empty())
    platform::dos_write(handle, pcboard_sys_state.pcboard_sys.extra.data(),
                        static_cast<int>(pcboard_sys_state.pcboard_sys.extra.size()));
  platform::dos_close(handle);
}

void clear_pcboard_sys() {
  std::memset(pcboard_sys_state.pcboard_sys.bytes + sys_field::error_corrected_flag, ' ',
              kPcboardSysSize - sys_field::error_corrected_flag);
  pcboard_sys_state.host_fields.clear();
  write_pcboard_sys();
}

void pcboard_sys_reset() {
  pcboard_sys_state = {};
  // The image of no caller: blanks, the display on, a local connection.
  std::memset(pcboard_sys_state.pcboard_sys.bytes, ' ', kPcboardSysSize);
  sys_set_flag(sys_field::display_flag, true);
  sys_set_text(sys_field::connect_speed, 5, "Local");
  sys_set_text(sys_field::dte_speed, 5, "19200");
}

}  // namespace kit
