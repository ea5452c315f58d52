// Stub: replaced by the DOS file layer.
#include "platform/dos_file.h"

namespace platform {
machine::ShortString<64> current_file_name;
void set_file_name(std::string_view) {}
bool file_exists(std::string_view) { return false; }
int dos_open(std::string_view, int) { return -1; }
int dos_create(std::string_view) { return -1; }
int dos_read(int, void*, int) { return -1; }
int dos_write(int, const void*, int) { return -1; }
int dos_seek(int, std::uint16_t, std::uint16_t, int) { return -1; }
int dos_seek_record(int, std::uint16_t, std::uint16_t, int) { return -1; }
std::uint32_t dos_position() { return 0; }
void seek_text_end(int) {}
void dos_close(int) {}
void dos_delete(std::string_view) {}
int dos_rename(std::string_view, std::string_view) { return -1; }
void assign_buffered(BufferedText&, std::string_view) {}
void set_text_buffer(BufferedText&, std::size_t) {}
int text_reset(BufferedText&) { return 65535; }
int text_rewrite(BufferedText&) { return 65535; }
int text_append(BufferedText&) { return 65535; }
bool text_eof(BufferedText&) { return true; }
std::string text_read_line(BufferedText&, std::size_t) { return {}; }
int text_read_char(BufferedText&) { return -1; }
void text_write(BufferedText&, std::string_view) {}
void text_write_line(BufferedText&, std::string_view) {}
void text_close(BufferedText&) {}
void read_line_fast(BufferedText&, machine::ShortString<255>& text, int) { text = "\x1a"; }
void* dos_getmem(std::size_t) { return nullptr; }
void dos_freemem(void*& block) { block = nullptr; }
void dos_file_reset() {}
}  // namespace platform
