// The bulletin's text as ringindex's messages show it on the sysop's
// terminal: readable, and never a control byte that the terminal would act
// on (a bulletin could otherwise set its title, clear it or ring its bell).
#pragma once

#include <string>
#include <string_view>

namespace indexer {

// `text` is CP437, as the listing holds it: printable ASCII is itself, a
// backslash is doubled, the control bytes (0-31 and 127) are \xNN, and bytes
// past ASCII are their glyphs in UTF-8.
std::string shown_text(std::string_view text);
// One character named in a message, in UTF-8; a control character (C0, DEL
// or C1) as \xNN or \uNNNN.
void append_shown(std::string& out, char32_t code_point);

}  // namespace indexer
