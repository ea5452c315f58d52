// Stub: replaced by line input.
#include "doorkit/console/line_input.h"

namespace kit {
// Holds the line-input state and gives empty answers: no key is read, prompts show nothing and
// more_check is false.
machine::ShortString<255> command_line, input_text;
std::int16_t input_value = 0;
machine::ShortString<80> hotkey_chars;
std::int16_t last_warned_minutes = 99;
std::string_view full_key_set() { return {}; }
void line_editor(machine::ShortString<255>&, int) {}
// The text is cleared before the editor gets it, so old content is not offered for editing; as the
// editor adds nothing, the result is empty for any m.
void read_line(machine::ShortString<255>& t, int m) { t.clear(); line_editor(t, m); }
void read_command_line(std::int16_t) {}
void allow_all_keys() {}
void input_line() {}
std::string next_word(machine::ShortString<255>&) { return {}; }
void next_command() {}
void show_prompt(std::string_view, std::string_view) {}
void prompt_line(std::string_view, std::string_view) {}
void prompt_with_none(std::string_view, std::string_view) {}
void erase_input_line(int) {}
void pause_prompt(std::string_view, std::string_view) {}
void press_enter() {}
bool more_check() { return false; }
void line_input_reset() {}
}  // namespace kit
