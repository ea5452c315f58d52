// Stub: replaced by caller output.
#include "doorkit/console/output.h"

namespace kit {
// Funnels characters, lines and the beep through display_text, which discards them, so only the
// line count and the type-ahead change.
std::int16_t line_counter = 0;
machine::ShortString<128> type_ahead;
void display_text(std::string_view) {}
void display_char(char c) { display_text(std::string_view(&c, 1)); }
void new_line() { ++line_counter; }
void display_line(std::string_view t) { display_text(t); new_line(); }
void beep() { display_char(7); }
void display_spaces(int) {}
void display_space() { display_spaces(1); }
// Replaces the type-ahead rather than adding to it; new_line then counts on from 2000.
void interrupt_output() { type_ahead = "\r"; line_counter = 2000; }
void output_reset() { line_counter = 0; type_ahead.clear(); }
}  // namespace kit
