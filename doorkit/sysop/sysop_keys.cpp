// Stub: replaced by the sysop keys.
#include "doorkit/sysop/sysop_keys.h"

namespace kit {
bool chat_active = false;
bool printer_echo = false;
bool capture_on = false;
bool input_file_active = false;
void sysop_key(std::uint8_t) {}
void sysop_chat() {}
void dos_shell() {}
void input_from_file() {}
void open_capture() {}
void close_capture() {}
void capture_write(std::string_view) {}
bool input_file_at_end() { return true; }
std::uint8_t input_file_read_char() { return 26; }
void input_file_close() { input_file_active = false; }
void sysop_keys_reset() { chat_active = printer_echo = capture_on = input_file_active = false; }
}  // namespace kit
