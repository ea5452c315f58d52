// The DOS file layer: handle calls that show a refused call as one line on
// the local screen and return -1, buffered text files over those calls, and
// DOS memory blocks.
#include "platform/dos_file.h"

#include <cstdlib>
#include <string>
#include <unordered_set>

#include "machine/dos/dos_files.h"
#include "machine/dos/process.h"
#include "platform/screen.h"

namespace platform {

namespace {

constexpr int kOpenAttempts = 5;
constexpr std::uint32_t kTextEndBlock = 128;
constexpr std::size_t kOwnBuffer = 128;
constexpr std::size_t kLargestBlock = 65520;  // 65535 less a paragraph's rounding
constexpr std::size_t kParagraph = 16;
constexpr int kFailed = 65535;  // the I/O result of an open that failed
constexpr char kCtrlZ = 26;
constexpr int kMemoryExit = 99;

}  // namespace

Files files;

namespace {

// Blocks handed out by dos_getmem and not yet freed: DOS refuses to free a
// block it never gave, and so do we.
std::unordered_set<void*> live_blocks;

// A DOS name as the layer uses it: at most 64 characters, trailing blanks and
// control bytes removed, "Nul" (the null device) when nothing is left.
std::string clean_name(std::string_view name) {
  name = name.substr(0, machine::ShortString<64>::capacity);
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.remove_suffix(1);
  return name.empty() ? std::string("Nul") : std::string(name);
}

std::string reason_text(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "dir not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    default: return std::to_string(code);
  }
}

// The result of a DOS call: true when it went through; a refusal is shown on
// the local screen, naming the file named last, and the program goes on.
bool dos_call(int error) {
  if (error == 0) return true;
  std::string line = " DOS error [";
  line += reason_text(error);
  line += "] on file [";
  line += files.current_file_name.view();
  line += "] ";
  local_write_line(line);
  return false;
}

// Transfer for reading: a refused read leaves the buffer empty, which reads
// as end of file.
void buffered_read(BufferedText& file) {
  int got = dos_read(file.handle, file.buffer.data(), static_cast<int>(file.buffer_size));
  file.end = got < 0 ? 0 : static_cast<std::size_t>(got);
  file.position = 0;
}

void buffered_write(BufferedText& file) {
  dos_write(file.handle, file.buffer.data(), static_cast<int>(file.position));
  file.position = 0;
  file.end = 0;
}

void buffered_close(BufferedText& file) {
  dos_close(file.handle);
  file.handle = -1;
  file.position = 0;
  file.end = 0;
}

// Opening ends whatever the stream had open, so pending text is not lost.
void start_open(BufferedText& file) {
  if (file.mode != TextMode::closed) text_close(file);
}

int finish_open(BufferedText& file, TextMode mode) {
  file.position = 0;
  file.end = 0;
  if (file.handle == -1) {
    file.mode = TextMode::closed;
    return kFailed;
  }
  file.mode = mode;
  return 0;
}

// True when a byte is ready at the stream's position (the buffer refilled
// when it was used up).
bool byte_ready(BufferedText& file) {
  if (file.mode != TextMode::reading) return false;
  if (file.position >= file.end) buffered_read(file);
  return file.position < file.end;
}

// A seek to a 32-bit position, split into the two words DOS takes.
int seek_to(int handle, std::uint32_t position, int method) {
  return dos_seek(handle, static_cast<std::uint16_t>(position >> 16), static_cast<std::uint16_t>(position & 0xFFFF),
                  method);
}

}  // namespace

std::string host_path_of(std::string_view dos_name, int* error) { return machine::dos_host_path(dos_name, error); }

bool read_small_file(std::string_view dos_name, std::size_t most, std::string& text) {
  int handle = -1;
  if (machine::file_open(dos_name, machine::Access::read, handle) != 0) return false;
  char buffer[4096];
  int got = 0;
  while (text.size() < most && machine::file_read(handle, buffer, sizeof buffer, got) == 0 && got > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  machine::file_close(handle);
  return true;
}

void set_file_name(std::string_view name) { files.current_file_name = clean_name(name); }

bool file_exists(std::string_view name) {
  set_file_name(name);
  return machine::file_find_first(files.current_file_name.view());
}

int dos_open(std::string_view name, int access) {
  if (!file_exists(name)) return -1;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int handle = -1;
    if (dos_call(machine::file_open(files.current_file_name.view(), static_cast<machine::Access>(access), handle)))
      return handle;
  }
  return -1;
}

int dos_create(std::string_view name) {
  set_file_name(name);
  int handle = -1;
  if (!dos_call(machine::file_create(files.current_file_name.view(), handle))) return -1;
  return handle;
}

int dos_create_own(std::string_view name) {
  set_file_name(name);
  int handle = -1;
  if (!dos_call(machine::file_create_own(files.current_file_name.view(), handle))) return -1;
  return handle;
}

int dos_read(int handle, void* buffer, int count) {
  int got = 0;
  if (!dos_call(machine::file_read(handle, buffer, count, got))) return -1;
  return got;
}

// A short write (a full disk) is not noticed; only a refused call is.
int dos_write(int handle, const void* buffer, int count) {
  int written = 0;
  if (!dos_call(machine::file_write(handle, buffer, count, written))) return -1;
  return written;
}

int dos_seek(int handle, std::uint16_t position_high, std::uint16_t position_low, int method) {
  auto offset = static_cast<std::int32_t>((static_cast<std::uint32_t>(position_high) << 16) | position_low);
  std::uint32_t position = 0;
  if (!dos_call(machine::file_seek(handle, offset, static_cast<machine::SeekFrom>(method), position))) return -1;
  files.last_position = position;
  return 0;
}

int dos_seek_record(int handle, std::uint16_t record_index, std::uint16_t record_size, int method) {
  return seek_to(handle, static_cast<std::uint32_t>(record_index) * record_size, method);
}

std::uint32_t dos_position() { return files.last_position; }

// Leaves the handle on the first Ctrl-Z of the file's last 128-byte block, or
// at the end when there is none, so appended text covers the end marker.
void seek_text_end(int handle) {
  if (dos_seek(handle, 0, 0, 2) != 0) return;
  std::uint32_t size = files.last_position;
  if (size == 0) return;
  std::uint32_t p = (size - 1) / kTextEndBlock * kTextEndBlock;
  if (seek_to(handle, p, 0) != 0) return;
  char block[kTextEndBlock];
  int n = dos_read(handle, block, static_cast<int>(kTextEndBlock));
  // A refused read says nothing about the block: stay after its last byte
  // rather than write over it.
  if (n < 0) p = size;
  for (int i = 0; i < n && block[i] != kCtrlZ; ++i) ++p;
  seek_to(handle, p, 0);
}

void dos_close(int handle) { machine::file_close(handle); }

void dos_delete(std::string_view name) {
  set_file_name(name);
  machine::file_delete(files.current_file_name.view());
}

int dos_rename(std::string_view from, std::string_view to) {
  set_file_name(from);
  return dos_call(machine::file_rename(files.current_file_name.view(), clean_name(to))) ? 0 : -1;
}

void assign_buffered(BufferedText& file, std::string_view name) {
  file.handle = -1;
  file.mode = TextMode::closed;
  file.buffer.assign(kOwnBuffer, '\0');
  file.buffer_size = kOwnBuffer;
  file.position = 0;
  file.end = 0;
  file.name = name;
  files.current_file_name = name;
}

void set_text_buffer(BufferedText& file, std::size_t size) {
  if (size == 0) size = kOwnBuffer;
  file.buffer.assign(size, '\0');
  file.buffer_size = size;
  file.position = 0;
  file.end = 0;
}

int text_reset(BufferedText& file) {
  start_open(file);
  file.handle = dos_open(file.name.view(), 0);
  return finish_open(file, TextMode::reading);
}

int text_rewrite(BufferedText& file) {
  start_open(file);
  file.handle = dos_create(file.name.view());
  return finish_open(file, TextMode::writing);
}

// Only a file that is not there is created: an existing file whose open was
// refused (shared, locked) is left alone rather than emptied by a create.
int text_append(BufferedText& file, bool own) {
  start_open(file);
  if (file_exists(file.name.view())) {
    file.handle = dos_open(file.name.view(), 2);
    if (file.handle != -1) seek_text_end(file.handle);
  } else {
    file.handle = own ? dos_create_own(file.name.view()) : dos_create(file.name.view());
  }
  return finish_open(file, TextMode::writing);
}

bool text_eof(BufferedText& file) { return !byte_ready(file) || file.buffer[file.position] == kCtrlZ; }

// A line ends at LF or CR LF; a Ctrl-Z is the end of the file and stays
// unread. What passes the capacity is skipped up to the line's end.
std::string text_read_line(BufferedText& file, std::size_t capacity) {
  std::string line;
  while (byte_ready(file)) {
    char c = file.buffer[file.position];
    if (c == kCtrlZ) break;
    ++file.position;
    if (c == '\n') break;
    if (c == '\r' && byte_ready(file) && file.buffer[file.position] == '\n') {
      ++file.position;
      break;
    }
    if (line.size() < capacity) line += c;
  }
  return line;
}

int text_read_char(BufferedText& file) {
  if (!byte_ready(file)) return -1;
  char c = file.buffer[file.position];
  if (c == kCtrlZ) return -1;
  ++file.position;
  return static_cast<unsigned char>(c);
}

// Written text reaches the file when the buffer is full and at close; the
// stream's flush does nothing.
void text_write(BufferedText& file, std::string_view text) {
  if (file.mode != TextMode::writing) return;
  for (char c : text) {
    file.buffer[file.position++] = c;
    if (file.position >= file.buffer_size) buffered_write(file);
  }
}

void text_write_line(BufferedText& file, std::string_view text) {
  text_write(file, text);
  text_write(file, "\r\n");
}

void text_close(BufferedText& file) {
  if (file.mode == TextMode::writing) buffered_write(file);
  if (file.mode != TextMode::closed) buffered_close(file);
  file.mode = TextMode::closed;
}

// A line of more than 255 characters (capacity - 1 when that is smaller)
// keeps its first ones; the rest of it is skipped up to its line feed, so the
// next call starts on the next line and the length always fits.
void read_line_fast(BufferedText& file, machine::ShortString<255>& text, int capacity) {
  std::size_t most = capacity <= 1 ? 0 : static_cast<std::size_t>(capacity - 1);
  if (most > text.capacity) most = text.capacity;
  text.clear();
  bool stored_any = false;
  for (;;) {
    if (file.position >= file.end) {
      // Straight DOS read: a refusal here is end of file, with no report.
      int got = 0;
      if (machine::file_read(file.handle, file.buffer.data(), static_cast<int>(file.buffer_size), got) != 0) got = 0;
      file.end = static_cast<std::size_t>(got);
      file.position = 0;
      if (got == 0) break;
    }
    char c = file.buffer[file.position++];
    if (c == '\r') continue;
    if (c == '\n') return;
    if (c == kCtrlZ) break;
    stored_any = true;
    if (text.size() < most) text.push_back(c);
  }
  if (!stored_any) text = std::string_view(&kCtrlZ, 1);
}

void* dos_getmem(std::size_t size) {
  void* block = nullptr;
  if (size <= kLargestBlock) {
    std::size_t paragraphs = (size + kParagraph - 1) / kParagraph;
    block = std::calloc(paragraphs == 0 ? 1 : paragraphs, kParagraph);
  }
  if (block == nullptr) {
    local_write_line("dos_getmem: can't allocate " + std::to_string(size) + " bytes.");
    throw machine::ProgramExit{kMemoryExit};
  }
  live_blocks.insert(block);
  return block;
}

void dos_freemem(void*& block) {
  if (block == nullptr) return;
  if (live_blocks.erase(block) == 0) {
    local_write_line("dos_freemem: dispose failure");
    throw machine::ProgramExit{kMemoryExit};
  }
  std::free(block);
  block = nullptr;
}

// Blocks still held stay held: their owners free them.
void dos_file_reset() { files = {}; }

}  // namespace platform
