// Line input, command stacking and the pause prompts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/core/short_string.h"

namespace kit {

// The line input's state, with its start values.
struct LineInput {
  machine::ShortString<255> command_line;
  machine::ShortString<255> input_text;
  std::int16_t input_value = 0;
  machine::ShortString<80> hotkey_chars;
  std::int16_t last_warned_minutes = 99;
};
extern LineInput line_input;

// Printable characters up to the grave accent, digits and ';' left out.
std::string_view full_key_set();

void line_editor(machine::ShortString<255>& text, int maximum);
void read_line(machine::ShortString<255>& text, int maximum);
void read_command_line(std::int16_t erase_width);
void allow_all_keys();
void input_line();
std::string next_word(machine::ShortString<255>& text);
void next_command();
void show_prompt(std::string_view prompt, std::string_view hint);
void prompt_line(std::string_view prompt, std::string_view hint);
void prompt_with_none(std::string_view prompt, std::string_view hint);
void erase_input_line(int width);
void pause_prompt(std::string_view prompt, std::string_view hint);
void press_enter();
bool more_check();

void line_input_reset();

}  // namespace kit
