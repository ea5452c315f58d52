// Text, number and clock helpers used across the door kit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/cp437.h"
#include "machine/core/short_string.h"

namespace kit {

// Fixed-capacity text, the type of the kit's text variables and fields.
using machine::ShortString;

std::int32_t digits_value(std::string_view text);
std::int16_t digits_value_int(std::string_view text);
std::uint16_t digits_value_word(std::string_view text);
std::string int_text(std::int16_t n);
std::string long_text(std::int32_t n);
std::string two_digits(int n);
std::string hex_word(std::uint16_t n);
double mbf_to_real(const std::uint8_t* bytes8);
std::int32_t mbf_to_long(const std::uint8_t* bytes8);
bool any_bit(std::uint8_t a, std::uint8_t b);

template <std::size_t N>
void upper_case(machine::ShortString<N>& text) {
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = codepage::ascii_upper(text[i]);
}
std::string upper_case(std::string_view text);
std::string trim_right(std::string_view text);
std::string trim_left(std::string_view text);
// Both ends' blanks and control characters off, as a view of `text`.
std::string_view trimmed(std::string_view text);
std::string pad_to(std::string_view text, int n);
std::string join_path(std::string_view dir, std::string_view name);
std::string join3(std::string_view a, std::string_view b, std::string_view c);
std::string replace_all(std::string_view text, std::string_view word, std::string_view replacement);
bool env_flag_on(std::string_view name);

// Host records: little-endian words and blank-padded fields in byte images.
std::uint16_t get_word(const std::uint8_t* bytes, int offset);
void put_word(std::uint8_t* bytes, int offset, std::uint16_t value);
std::string get_field(const std::uint8_t* bytes, int offset, int width);            // as stored
void put_field(std::uint8_t* bytes, int offset, int width, std::string_view text);  // blank padded

std::string day_text();
std::string month_text();
std::string year_text();
std::string date_text();  // MM-DD-YY
// The date of a time in seconds since 1970, local, as date_text writes it.
std::string date_text_at(std::int64_t seconds);
// The door's clock now (the test clock in tests), in seconds since 1970.
std::int64_t clock_seconds();
std::string time_text();  // HH:MM
std::int32_t seconds_of_day();
std::int32_t millis_of_day();
std::int16_t minute_of_day();

// The helpers' state, with its start values.
struct Helpers {
  // 0 TopView-compatible, 1 DoubleDOS, 2 none, 3 not yet looked for.
  std::uint8_t multitasker = 3;
};
extern Helpers helpers;
void detect_multitasker();
// Gives the time slice away until something happens or the next timed duty
// is due, at most `most_ms` when that is not -1.
void yield_time(std::int32_t most_ms = -1);
void delay_ms(std::int32_t ms);

// Heap texts are plain strings here; see helpers.cpp for the guard byte.
using SavedText = std::string;
void savestr(SavedText& ref, std::string_view text);
void append_saved(SavedText& ref, std::string_view text);
void release_saved(SavedText& ref);

void helpers_reset();

}  // namespace kit
