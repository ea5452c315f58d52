// Sysop function keys, chat, DOS shell, capture and input from a file.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_file.h"

namespace kit {

// The sysop keys' state: the flags they set and the files they open.
struct SysopKeys {
  bool chat_active = false;
  bool printer_echo = false;
  bool capture_on = false;
  bool input_file_active = false;
  // While set, key waits take keys from the sysop's keyboard only (the answer
  // to the input-file prompt must never come from the caller).
  bool local_keys_only = false;
  platform::BufferedText capture_file;
  platform::BufferedText input_file;
};
extern SysopKeys sysop_keys;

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
