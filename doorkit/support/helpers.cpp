// Stub: replaced by the helpers.
#include "doorkit/support/helpers.h"

namespace kit {
std::uint8_t multitasker = 3;
std::int32_t digits_value(std::string_view) { return 0; }
std::int16_t digits_value_int(std::string_view) { return 0; }
std::uint16_t digits_value_word(std::string_view) { return 0; }
std::string int_text(std::int16_t n) { return std::to_string(n); }
std::string long_text(std::int32_t n) { return std::to_string(n); }
std::string two_digits(int) { return "00"; }
std::string hex_word(std::uint16_t) { return "0000"; }
double mbf_to_real(const std::uint8_t*) { return 0; }
std::int32_t mbf_to_long(const std::uint8_t*) { return 0; }
bool any_bit(std::uint8_t a, std::uint8_t b) { return (a & b) != 0; }
std::string upper_case(std::string_view t) { return std::string(t); }
std::string trim_right(std::string_view t) { return std::string(t); }
std::string trim_left(std::string_view t) { return std::string(t); }
std::string pad_to(std::string_view t, int) { return std::string(t); }
std::string join_path(std::string_view d, std::string_view n) { return std::string(d) + "\\" + std::string(n); }
std::string join3(std::string_view a, std::string_view b, std::string_view c) { return std::string(a) + std::string(b) + std::string(c); }
std::string replace_all(std::string_view t, std::string_view, std::string_view) { return std::string(t); }
bool env_flag_on(std::string_view) { return false; }
std::uint16_t get_word(const std::uint8_t* b, int o) { return static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8)); }
void put_word(std::uint8_t* b, int o, std::uint16_t v) { b[o] = static_cast<std::uint8_t>(v); b[o + 1] = static_cast<std::uint8_t>(v >> 8); }
std::string get_field(const std::uint8_t* b, int o, int w) { return std::string(reinterpret_cast<const char*>(b + o), static_cast<std::size_t>(w)); }
void put_field(std::uint8_t*, int, int, std::string_view) {}
std::string day_text() { return "01"; }
std::string month_text() { return "01"; }
std::string year_text() { return "00"; }
std::string date_text() { return "01-01-00"; }
std::string time_text() { return "00:00"; }
std::int32_t seconds_of_day() { return 0; }
std::int32_t millis_of_day() { return 0; }
std::int16_t minute_of_day() { return 0; }
void detect_multitasker() { multitasker = 2; }
void yield_time() {}
void delay_ms(std::int32_t) {}
void savestr(SavedText& r, std::string_view t) { r = std::string(t); }
void append_saved(SavedText& r, std::string_view t) { r += std::string(t); }
void release_saved(SavedText& r) { r.clear(); }
void helpers_reset() { multitasker = 3; }
}  // namespace kit
