// The DOS file layer: handle calls that report refused calls on the local
// screen and return -1, buffered text files, and DOS memory blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/core/short_string.h"

namespace platform {

// The file layer's state, with its start values.
struct Files {
  machine::ShortString<64> current_file_name;
  // The position the last seek returned.
  std::uint32_t last_position = 0;
};
extern Files files;

void set_file_name(std::string_view name);
// The host path of a DOS name, or empty with the DOS error in `error`.
std::string host_path_of(std::string_view dos_name, int* error);
// A small file read whole without a report, in reads of 4096 bytes until it
// holds `most` or more: false when it cannot be opened.
bool read_small_file(std::string_view dos_name, std::size_t most, std::string& text);
bool file_exists(std::string_view name);
// access 0 read, 1 write, 2 read and write; five attempts; -1 on failure.
int dos_open(std::string_view name, int access);
int dos_create(std::string_view name);
// The same for one of the door's own files (machine::file_create_own).
int dos_create_own(std::string_view name);
// Bytes read, or -1 after a reported failure.
int dos_read(int handle, void* buffer, int count);
// Bytes written (not examined by most callers), or -1 after a reported failure.
int dos_write(int handle, const void* buffer, int count);
// Returns 0, or -1 after a reported failure.
int dos_seek(int handle, std::uint16_t position_high, std::uint16_t position_low, int method);
int dos_seek_record(int handle, std::uint16_t record_index, std::uint16_t record_size, int method);
std::uint32_t dos_position();
void seek_text_end(int handle);
void dos_close(int handle);
void dos_delete(std::string_view name);
// DOS rename; 0 or -1 (reported). Used by the event hand-over.
int dos_rename(std::string_view from, std::string_view to);

// A buffered text file.
enum class TextMode { closed, reading, writing };
struct BufferedText {
  int handle = -1;
  TextMode mode = TextMode::closed;
  std::size_t buffer_size = 128;
  std::size_t position = 0;
  std::size_t end = 0;
  std::vector<char> buffer = std::vector<char>(128);  // a larger one may be supplied
  machine::ShortString<64> name;
};

void assign_buffered(BufferedText& file, std::string_view name);
// Supplies a larger buffer (PCBOARD.DAT's 8704 bytes) before opening.
void set_text_buffer(BufferedText& file, std::size_t size);
// Opening returns the I/O result: 0 on success, 65535 on failure.
int text_reset(BufferedText& file);    // open for reading
int text_rewrite(BufferedText& file);  // create for writing
// Open for appending (over a trailing Ctrl-Z); `own`: a file it makes is
// one of the door's own (machine::file_create_own).
int text_append(BufferedText& file, bool own = false);
// Generic text reads: a line (CR LF or LF ends it; Ctrl-Z is end of file)
// cut to the capacity given, the rest of the line skipped.
bool text_eof(BufferedText& file);
std::string text_read_line(BufferedText& file, std::size_t capacity = 255);
int text_read_char(BufferedText& file);  // -1 at end of file
void text_write(BufferedText& file, std::string_view text);
void text_write_line(BufferedText& file, std::string_view text);
void text_close(BufferedText& file);
// One line straight from the buffer; capacity 256 for a 255-character text.
void read_line_fast(BufferedText& file, machine::ShortString<255>& text, int capacity);

// DOS memory blocks; failure reports and exits with code 99.
void* dos_getmem(std::size_t size);
void dos_freemem(void*& block);

void dos_file_reset();

}  // namespace platform
