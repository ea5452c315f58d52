// The caller's record in the host's USERS file. Only the caller's own 400
// bytes are ever read or written, so other nodes' callers are never touched.
#include "doorkit/host/user_record.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "doorkit/timing/time_limits.h"
#include "platform/dos_file.h"

namespace kit {

UserRecord user_state;

namespace {

// Record numbers are 1-based and 16-bit in PCBOARD.SYS.
bool record_number_valid(int n) { return n >= 1 && n <= 65535; }

// Positions the handle at record n; false when that is not possible.
bool seek_record(int handle, int n) {
  if (!record_number_valid(n)) return false;
  return platform::dos_seek_record(handle, static_cast<std::uint16_t>(n - 1), kUserRecordSize, 0) == 0;
}

int caller_record_number() { return get_word(pcboard_sys_state.pcboard_sys.bytes, sys_field::user_record_number); }

// What the sysop is told about a record that could not be read: the
// PCBOARD.DAT that never named the USERS file, or the record past the end.
void name_unreadable_record(int n) {
  if (pcboard_dat.pcboard_dat_first_missing != 0 && pcboard_dat.pcboard_dat_first_missing <= 29) {
    fatal_names_file(join_path(environment.system_dir, "PCBOARD.DAT"),
                     "only " + std::to_string(pcboard_dat.pcboard_dat_first_missing - 1) +
                         " lines, line 29 (the USERS file) missing");
    return;
  }
  if (!record_number_valid(n)) {
    fatal_names_file(pcboard_dat.users_path, "record " + std::to_string(n) + " is no record (they count from 1)");
    return;
  }
  std::error_code failed;
  auto size = std::filesystem::file_size(host_file_name(pcboard_dat.users_path), failed);
  long first = static_cast<long>(n - 1) * kUserRecordSize + 1;
  fatal_names_file(pcboard_dat.users_path, "record " + std::to_string(n) + " is bytes " + std::to_string(first) +
                                               "-" + std::to_string(first + kUserRecordSize - 1) +
                                               ", the file has only " + std::to_string(failed ? 0 : size) +
                                               " bytes");
}

}  // namespace

std::string today_yymmdd() { return year_text() + month_text() + day_text(); }

bool hot_keys() { return (user_state.user_record[user_field::door_options] & 4) != 0; }

std::uint8_t page_length() { return user_state.user_record[user_field::page_length]; }

void read_user_record(std::uint8_t* image, int n) {
  int handle = platform::dos_open(pcboard_dat.users_path, 2);
  if (handle == -1) cant_open();
  // Read aside so that a short record never leaves half an image behind.
  std::uint8_t bytes[kUserRecordSize];
  int got = seek_record(handle, n) ? platform::dos_read(handle, bytes, kUserRecordSize) : -1;
  platform::dos_close(handle);
  if (got != kUserRecordSize) {
    name_unreadable_record(n);
    fatal_message("Error reading USER record");
  }
  std::memcpy(image, bytes, kUserRecordSize);
}

void write_user_record(const std::uint8_t* image, int n) {
  if (!record_number_valid(n)) return;
  int handle = platform::dos_open(pcboard_dat.users_path, 2);
  if (handle == -1) return;
  if (seek_record(handle, n)) platform::dos_write(handle, image, kUserRecordSize);
  platform::dos_close(handle);
}

void load_user() {
  read_user_record(user_state.user_record, caller_record_number());
  user_state.security_level = user_state.user_record[user_field::security_level];
  if (pcboard_dat.check_expiration && user_state.user_record[user_field::expiration_date] != '0') {
    std::string expires = get_field(user_state.user_record, user_field::expiration_date, 6);
    if (expires < today_yymmdd()) user_state.security_level = user_state.user_record[user_field::expired_security];
  }
  if (!door.local_mode) user_state.user_name = trim_right(sys_text(sys_field::full_name, 25));
}

void save_user() {
  accounting_tick();
  if (pcboard_sys_state.pcboard_sys.bytes[sys_field::conference] > 39) {
    pcboard_sys_state.pcboard_sys.bytes[sys_field::conference] = 0;
    user_state.user_record[user_field::last_conference] = 0;
  }
  write_user_record(user_state.user_record, caller_record_number());
}

void user_record_reset() { user_state = {}; }

}  // namespace kit
