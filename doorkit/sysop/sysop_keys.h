// Sysop function keys, chat, DOS shell, capture and input from a file.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

extern bool& chat_active;
extern bool& printer_echo;
extern bool& capture_on;
extern bool& input_file_active;
// While set, key waits take keys from the sysop's keyboard only (the answer
// to the input-file prompt must never come from the caller).
extern bool& local_keys_only;

void sysop_key(std::uint8_t scan_code);
void sysop_chat();
void dos_shell();
void input_from_file();
void open_capture();
void close_capture();
// A copy of caller output into the open capture file.
void capture_write(std::string_view text);
// The input file that get_key reads: at its end, its next character, closing.
bool input_file_at_end();
std::uint8_t input_file_read_char();
void input_file_close();

void sysop_keys_reset();

}  // namespace kit
