#include "listing/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "listing/dos_error.h"

namespace listing {

namespace {

// Large enough that a run makes few system calls; fixed whatever the file's size.
constexpr std::size_t buffer_size = 64 * 1024;
// Written files are handed over in whole buffers from a page-aligned start,
// which the system copies faster; the part of a record that runs past the
// buffer's end waits at the start for the next write.
constexpr std::size_t page_size = 4096;
constexpr std::size_t buffer_room = buffer_size + 2 * page_size;
// A write may leave up to one record past the buffer's end.
static_assert(listing_record_size < page_size && index_entry_size < page_size);

std::uint8_t* buffer_start(RecordFile& f) {
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(f.buffer.get());
  return f.buffer.get() + (page_size - address % page_size) % page_size;
}

enum class Opening { read, create, create_new };

void start_file(RecordFile& f, std::string_view path, std::size_t record_size, bool writing) {
  if (f.fd >= 0) close_record_file(f);
  f.path = std::string(path);
  f.record_size = record_size;
  f.writing = writing;
  f.cut_at_close = false;
  f.preallocated = 0;
  f.written = 0;
  f.error = 0;
  f.buffer_position = 0;
  f.buffer_end = 0;
  if (!f.buffer) f.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_room);
}

int open_file(RecordFile& f, std::string_view path, std::size_t record_size, Opening opening) {
  bool writing = opening != Opening::read;
  start_file(f, path, record_size, writing);
  int flags = !writing                         ? O_RDONLY
              : opening == Opening::create_new ? O_WRONLY | O_CREAT | O_EXCL
                                               : O_WRONLY | O_CREAT | O_TRUNC;
  do {
    f.fd = ::open(f.path.c_str(), flags | O_CLOEXEC, 0666);
  } while (f.fd < 0 && errno == EINTR);
  if (f.fd < 0) {
    f.error = dos_error_code(errno, writing ? FileCall::create : FileCall::open, path);
    return f.error;
  }
  return 0;
}

int write_all(RecordFile& f, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t done = ::write(f.fd, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      f.error = dos_error_code(done < 0 ? errno : ENOSPC, FileCall::write, f.path);
      return f.error;
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
    f.written += done;
  }
  return 0;
}

bool read_bytes(RecordFile& f, std::size_t record_size, std::uint8_t* bytes) {
  if (f.fd < 0 || f.writing || f.record_size != record_size) {
    f.error = error_not_open_for_input;
    return false;
  }
  std::size_t got = 0;
  while (got < record_size) {
    if (f.buffer_position == f.buffer_end) {
      ssize_t n = ::read(f.fd, buffer_start(f), buffer_size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) f.error = error_disk_read;
      if (n <= 0) return false;
      f.buffer_position = 0;
      f.buffer_end = static_cast<std::size_t>(n);
    }
    std::size_t take = f.buffer_end - f.buffer_position;
    if (take > record_size - got) take = record_size - got;
    std::memcpy(bytes + got, buffer_start(f) + f.buffer_position, take);
    f.buffer_position += take;
    got += take;
  }
  return true;
}

// Hands the bytes up to `whole` to the system and moves the rest to the
// buffer's start; false when the write fails (f.error set). Out of line: a
// record is added some 400 times for each write.
[[gnu::noinline]] bool write_whole(RecordFile& f, std::size_t whole) {
  std::uint8_t* start = buffer_start(f);
  std::size_t over = f.buffer_end - whole;
  f.buffer_position = 0;
  f.buffer_end = 0;
  if (write_all(f, start, whole) != 0) return false;
  std::memmove(start, start + whole, over);
  f.buffer_position = over;
  f.buffer_end = over;
  return true;
}

// Room for one record at the end of the buffer, or null (f.error set).
std::uint8_t* record_space(RecordFile& f, std::size_t record_size) {
  if (f.fd < 0 || !f.writing || f.record_size != record_size) {
    f.error = error_not_open_for_output;
    return nullptr;
  }
  // Each write ends where the file reaches a multiple of the buffer's size:
  // a new file's pages are then taken in large aligned pieces, which the
  // system allocates far faster than pieces that start inside one.
  const std::size_t to_boundary = buffer_size - static_cast<std::size_t>(f.written) % buffer_size;
  if (f.buffer_end >= to_boundary && !write_whole(f, to_boundary)) return nullptr;
  std::uint8_t* space = buffer_start(f) + f.buffer_end;
  f.buffer_end += record_size;
  return space;
}

Opening creating(Creation creation) {
  return creation == Creation::new_only ? Opening::create_new : Opening::create;
}

}  // namespace

RecordFile::~RecordFile() {
  if (fd >= 0) ::close(fd);
}

int open_listing_file(RecordFile& f, std::string_view path) {
  return open_file(f, path, listing_record_size, Opening::read);
}

int open_index_file(RecordFile& f, std::string_view path) {
  return open_file(f, path, index_entry_size, Opening::read);
}

int create_listing_file(RecordFile& f, std::string_view path, Creation creation) {
  return open_file(f, path, listing_record_size, creating(creation));
}

int create_index_file(RecordFile& f, std::string_view path, Creation creation) {
  return open_file(f, path, index_entry_size, creating(creation));
}

void write_listing_file_over(RecordFile& f, int fd, std::string_view path) {
  start_file(f, path, listing_record_size, true);
  f.fd = fd;
  f.cut_at_close = true;
}

void preallocate_record_file(RecordFile& f, std::int64_t bytes) {
  if (f.fd < 0 || !f.writing || bytes <= 0) return;
  int done;
  do {
    done = ::fallocate(f.fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  } while (done != 0 && errno == EINTR);
  f.preallocated = done == 0 ? bytes : 0;
}

int seek_record(RecordFile& f, std::int32_t index) {
  if (f.fd < 0 || f.writing) {
    f.error = error_not_open_for_input;
    return f.error;
  }
  // A damaged index can hold a negative position.
  if (index < 0) {
    f.error = error_seek;
    return f.error;
  }
  off_t offset = static_cast<off_t>(index) * static_cast<off_t>(f.record_size);
  if (::lseek(f.fd, offset, SEEK_SET) < 0) {
    f.error = error_seek;
    return f.error;
  }
  f.buffer_position = 0;
  f.buffer_end = 0;
  return 0;
}

bool read_listing_record(RecordFile& f, ListingRecord& record) {
  ListingBytes bytes;
  if (!read_bytes(f, bytes.size(), bytes.data())) return false;
  record = decode_listing_record(bytes);
  return true;
}

bool read_listing_bytes(RecordFile& f, ListingBytes& bytes) { return read_bytes(f, bytes.size(), bytes.data()); }

bool read_index_entry(RecordFile& f, IndexEntry& entry) {
  IndexBytes bytes;
  if (!read_bytes(f, bytes.size(), bytes.data())) return false;
  entry = decode_index_entry(bytes);
  return true;
}

int write_listing_record(RecordFile& f, const ListingRecord& record) {
  return write_listing_record(f, record.area_code, record.line_1, record.line_2);
}

// Records are formed straight in the buffer.
int write_listing_record(RecordFile& f, const std::string_view& area_code, const std::string_view& line_1,
                         const std::string_view& line_2) {
  std::uint8_t* space = record_space(f, listing_record_size);
  if (space == nullptr) return f.error;
  fill_listing_record(std::span<std::uint8_t, listing_record_size>(space, listing_record_size), area_code, line_1,
                      line_2);
  return 0;
}

int write_index_entry(RecordFile& f, const IndexEntry& entry) {
  std::uint8_t* space = record_space(f, index_entry_size);
  if (space == nullptr) return f.error;
  IndexBytes bytes = encode_index_entry(entry);
  std::memcpy(space, bytes.data(), bytes.size());
  return 0;
}

int flush_record_file(RecordFile& f) {
  if (f.fd < 0 || !f.writing || f.buffer_end == 0) return 0;
  int code = write_all(f, buffer_start(f), f.buffer_end);
  // What could not be written is dropped, so that a retry does not repeat it.
  f.buffer_position = 0;
  f.buffer_end = 0;
  return code;
}

int close_record_file(RecordFile& f) {
  if (f.fd < 0) return 0;
  int result = flush_record_file(f);
  struct stat st {};
  // A cut to the size the file already has still frees the blocks past it.
  if (f.preallocated > f.written || (f.cut_at_close && ::fstat(f.fd, &st) == 0 && st.st_size > f.written)) {
    int cut;
    do {
      cut = ::ftruncate(f.fd, static_cast<off_t>(f.written));
    } while (cut != 0 && errno == EINTR);
    if (cut != 0 && result == 0) {
      f.error = dos_error_code(errno, FileCall::write, f.path);
      result = f.error;
    }
  }
  f.cut_at_close = false;
  f.preallocated = 0;
  if (::close(f.fd) != 0 && f.writing && result == 0 && errno != EINTR) {
    f.error = dos_error_code(errno, FileCall::write, f.path);
    result = f.error;
  }
  f.fd = -1;
  return result;
}

void drop_record_file(RecordFile& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  f.cut_at_close = false;
  f.preallocated = 0;
  f.buffer_position = 0;
  f.buffer_end = 0;
}

bool same_file(const RecordFile& a, const RecordFile& b) {
  if (a.fd < 0 || b.fd < 0) return false;
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a.fd, &sa) != 0 || ::fstat(b.fd, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace listing
