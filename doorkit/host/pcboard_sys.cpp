// Stub: replaced by the PCBOARD.SYS module.
#include "doorkit/host/pcboard_sys.h"

namespace kit {
PcboardSys pcboard_sys{};
bool local_connect = true;
machine::ShortString<8> baud_text;
bool graphics_mode = false;
machine::ShortString<20> first_name;
machine::ShortString<4> language;
bool sys_flag(int o) { return pcboard_sys.bytes[o] == '-'; }
void sys_set_flag(int o, bool on) { pcboard_sys.bytes[o] = on ? '-' : ' '; pcboard_sys.bytes[o + 1] = on ? '1' : '0'; }
void sys_toggle_flag(int o) { sys_set_flag(o, !sys_flag(o)); }
std::int16_t sys_word(int o) { return static_cast<std::int16_t>(pcboard_sys.bytes[o] | (pcboard_sys.bytes[o + 1] << 8)); }
void sys_set_word(int o, std::int16_t v) { pcboard_sys.bytes[o] = static_cast<std::uint8_t>(v); pcboard_sys.bytes[o + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8); }
std::string sys_text(int o, int w) { return std::string(reinterpret_cast<const char*>(pcboard_sys.bytes + o), static_cast<std::size_t>(w)); }
void sys_set_text(int o, int w, std::string_view t) { for (int i = 0; i < w; ++i) pcboard_sys.bytes[o + i] = static_cast<std::uint8_t>(i < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(i)] : ' '); }
void read_pcboard_sys() {}
void write_pcboard_sys() {}
void clear_pcboard_sys() {}
void pcboard_sys_reset() { pcboard_sys = PcboardSys{}; local_connect = true; graphics_mode = false; }
}  // namespace kit
