// Finding a board by a text in its two lines: the main menu's F, for a sysop
// who turns it on with FIND=ON.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace app {

// The find's setting, with its start value.
struct Find {
  bool find_on = false;  // setting FIND
};
extern Find find_state;

// The find: asks for a text and shows every board whose line_1 or line_2
// holds it, letters in any case, in the order of the listing file.
void find_board();

// Asks "Enter a name or place to find " on a cleared screen: the caller's
// text as typed (`shown`) and as the find compares it (`text`). False for an
// empty answer or a caller being logged off.
bool ask_find_text(std::string& shown, std::string& text);
// The caller's text as the find compares it.
std::string find_text(std::string_view typed);
// A board's line (a field of a whole record, right after its length byte)
// holds the text find_text made.
bool find_holds(std::span<const std::uint8_t> line, std::string_view text);

void find_reset();

}  // namespace app
