// A text with ANSI sequences drawn as the sysop's console would draw it, on
// a page of its own: the console's ANSI driver, a clear 80x25 page at the
// start, and the sysop's own page and cursor left as they were.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int kPageColumns = 80;
inline constexpr int kPageRows = 25;

struct PageCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;  // the PC's attribute byte
};
struct AnsiPage {
  PageCell cells[kPageRows][kPageColumns];
};

// `bytes` drawn from the top-left corner of a clear page; a bell in them
// sounds nothing.
void ansi_page(std::string_view bytes, AnsiPage& page);

}  // namespace platform
