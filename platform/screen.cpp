// Stub: replaced by the local screen driver.
#include "platform/screen.h"

namespace platform {
std::uint8_t window_bottom = 25;
std::uint8_t screen_attribute = 7;
std::uint8_t pending_scan_code = 0;
void screen_start() {}
void screen_write(std::string_view) {}
void screen_goto(int, int) {}
int screen_column() { return 1; }
int screen_row() { return 1; }
void screen_clear() {}
void screen_clear_to_end() {}
void screen_scroll() {}
void screen_attr_normal() {}
void screen_attr_reverse() {}
void screen_attr_blink() {}
void screen_full_window() {}
void screen_window_bottom(int) {}
bool local_key_pressed() { return false; }
std::uint8_t local_read_key() { return 13; }
void local_write(std::string_view) {}
void local_write_char(char) {}
void local_write_line(std::string_view) {}
void dos_output_write(std::string_view) {}
void dos_output_flush() {}
void screen_reset() {}
}  // namespace platform
