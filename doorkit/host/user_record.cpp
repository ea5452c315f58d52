// Stub: replaced by the user record module.
#include "doorkit/host/user_record.h"

namespace kit {
std::uint8_t user_record[kUserRecordSize];
std::int16_t security_level = 0;
machine::ShortString<30> user_name;
bool hot_keys() { return (user_record[user_field::door_options] & 4) != 0; }
std::uint8_t page_length() { return user_record[user_field::page_length]; }
void read_user_record(std::uint8_t*, int) {}
void write_user_record(const std::uint8_t*, int) {}
void load_user() {}
void save_user() {}
void user_record_reset() {}
}  // namespace kit
