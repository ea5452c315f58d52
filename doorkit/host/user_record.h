// The caller's 400-byte record in the host's USERS file.
#pragma once

#include <cstdint>
#include <string>

#include "machine/core/short_string.h"

namespace kit {

namespace user_field {
constexpr int city = 25;          // 24
constexpr int password = 49;      // 12, never shown
constexpr int first_phone = 61;   // 13
constexpr int second_phone = 74;  // 13
constexpr int last_date_on = 87;  // 6 yymmdd
constexpr int last_time_on = 93;  // 5
constexpr int security_level = 107;
constexpr int times_on = 108;
constexpr int page_length = 110;
constexpr int uploads = 111;
constexpr int downloads = 113;
constexpr int comment_1 = 123;  // 30
constexpr int comment_2 = 153;  // 30
constexpr int minutes_today = 183;
constexpr int expiration_date = 185;  // 6
constexpr int expired_security = 191;
constexpr int last_conference = 192;
constexpr int bytes_downloaded = 208;  // 8, MBF
constexpr int bytes_uploaded = 216;    // 8, MBF
constexpr int door_options = 392;      // bit 4: hot keys
constexpr int door_conference = 393;
constexpr int door_file_number = 394;
}  // namespace user_field

constexpr int kUserRecordSize = 400;

// The caller's USERS record and what the door takes from it, with the start values.
struct UserRecord {
  std::uint8_t user_record[kUserRecordSize]{};
  std::int16_t security_level = 0;
  machine::ShortString<30> user_name;
};
extern UserRecord user_state;

bool hot_keys();  // door options bit 4
std::uint8_t page_length();
// Today's DOS date as the record stores dates: yymmdd.
std::string today_yymmdd();

void read_user_record(std::uint8_t* image, int n);
void write_user_record(const std::uint8_t* image, int n);
void load_user();
void save_user();

void user_record_reset();

}  // namespace kit
