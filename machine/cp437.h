// The PC character set (code page 437) against Unicode.
#pragma once

#include <cstdint>
#include <string_view>

namespace machine {

// The glyph of a PC character byte as UTF-8; every byte has one (control
// bytes 1-31 and 127 included: 24 and 25 are the up and down arrows).
std::string_view cp437_glyph(std::uint8_t byte);

// The PC character byte that shows `code_point`, or -1 when there is none.
// Bytes 1-31 are not offered: typed control codes arrive as themselves.
int cp437_from_code_point(char32_t code_point);

}  // namespace machine
