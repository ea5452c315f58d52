// Display files with graphics and language variants and $-macros.
#pragma once

#include <string>
#include <string_view>

#include "machine/core/short_string.h"

namespace kit {

void display_file(std::string_view name);
// Whether any variant of the display file `name` is there.
bool display_file_exists(std::string_view name);
void display_file_as_lines(std::string_view name);
void flush_line(machine::ShortString<255>& line);
void expand_macros(machine::ShortString<255>& text);

}  // namespace kit
