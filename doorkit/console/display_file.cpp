// Stub: replaced by display files.
#include "doorkit/console/display_file.h"

namespace kit {
void display_file(std::string_view) {}
void display_file_as_lines(std::string_view) {}
void flush_line(machine::ShortString<255>& line) { line.clear(); }
void expand_macros(machine::ShortString<255>&) {}
}  // namespace kit
