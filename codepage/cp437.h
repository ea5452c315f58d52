// The PC character set (code page 437) against Unicode: the one table both
// programs use, with lookups both ways that cost no search of it, and the
// UTF-8 reading and writing around it. Depends on nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codepage {

// The glyph of a PC character byte as UTF-8; every byte has one (control
// bytes 1-31 and 127 included: 24 and 25 are the up and down arrows).
std::string_view cp437_glyph(std::uint8_t byte);
// The same glyph as its code point.
char32_t cp437_code_point(std::uint8_t byte);

// The PC character byte that shows `code_point`, or -1 when there is none.
// Bytes 1-31 are not offered: a control code is itself, never a glyph.
int cp437_from_code_point(char32_t code_point);

// What shows a character the PC lacks: a look-alike where there is one (a
// curly quote, a dash, a Latin letter without its accent), else '?'.
std::uint8_t cp437_stand_in(char32_t code_point);

// The capital of a PC letter, accented ones included where the PC has the
// capital (e with acute to E with acute); any other byte is itself.
std::uint8_t cp437_upper(std::uint8_t byte);

// A UTF-8 reader fed a byte at a time. Overlong forms, surrogates and code
// points past U+10FFFF are invalid, as the standard says.
struct Utf8Reader {
  char32_t code_point = 0;
  int pending = 0;     // continuation bytes still to come
  char32_t least = 0;  // the smallest code point the sequence may give
};
// After `character` the reader's code_point holds it. After `invalid` the
// bytes so far are no character and the reader is back at the start; after
// `cut_short` the same, but this byte (not a continuation) was not looked at
// and is fed again.
enum class Utf8Step : std::uint8_t { more, character, invalid, cut_short };
Utf8Step utf8_step(Utf8Reader& reader, std::uint8_t byte);

// `code_point` appended as UTF-8.
void utf8_append(std::string& text, char32_t code_point);

// ASCII's a to z as capitals, every other byte as it is: the fold of names,
// words and settings, which are ASCII whatever else a text holds.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The two texts are the same but for the case of ASCII letters.
bool same_letters(std::string_view a, std::string_view b);
// `text` starts with `start` but for the case of ASCII letters.
bool starts_with_letters(std::string_view text, std::string_view start);

}  // namespace codepage
