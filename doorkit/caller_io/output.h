// Caller output: every text for the caller goes through display_text.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/core/short_string.h"

namespace kit {

// The output's state, with its start values.
struct Output {
  std::int16_t line_counter = 0;
  machine::ShortString<128> type_ahead;
};
extern Output output;

void display_text(std::string_view text);
void display_char(char c);
void new_line();
void display_line(std::string_view text);
void beep();
void display_spaces(int count);
void display_space();
void interrupt_output();

void output_reset();

}  // namespace kit
