// File access for the listing record file and ac.idx: fixed-size records, read
// and written one at a time through a buffer of fixed size. Every call that
// can fail returns 0 or a DOS error number (listing/dos_error.h). Paths are
// host paths.
//
//   RecordFile f;
//   if (open_listing_file(f, path) == 0 && seek_record(f, first) == 0) {
//     listing::ListingRecord r;
//     while (read_listing_record(f, r)) { ... }
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "listing/records.h"

namespace listing {

// An open record file; closed (without a report) when it goes out of scope.
struct RecordFile {
  int fd = -1;
  std::string path;
  std::size_t record_size = 0;
  bool writing = false;
  bool cut_at_close = false;      // written over old bytes: cut to what was written at close
  std::int64_t preallocated = 0;  // bytes whose blocks were asked for at once;
                                  // those past what is written are freed at close
  std::int64_t written = 0;       // bytes handed to the system since it was opened
  int error = 0;                  // DOS error of the last failed call, 0 when none failed
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t buffer_position = 0;  // next byte to read; when writing, the end of
                                    // the bytes held over from the last write
  std::size_t buffer_end = 0;       // end of the bytes held (read) or waiting (written)

  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();
};

// Opening for reading.
int open_listing_file(RecordFile& f, std::string_view path);
int open_index_file(RecordFile& f, std::string_view path);

// How a create treats a file already there under the name.
enum class Creation {
  replace,   // emptied
  new_only,  // refused with error_file_exists: a writer's private new file
};

// Creating anew.
int create_listing_file(RecordFile& f, std::string_view path, Creation creation = Creation::replace);
int create_index_file(RecordFile& f, std::string_view path, Creation creation = Creation::replace);
// Writing a listing file over the old bytes of `fd`, a regular file open for
// writing at its start, which `f` takes over; close_record_file cuts it to
// what was written, whether or not a write failed. The system then frees and
// allocates no blocks for the bytes it already held.
void write_listing_file_over(RecordFile& f, int fd, std::string_view path);

// Asks the system for the blocks of a new file's first `bytes` at once, its
// size left as written: they are then not reserved one at a time as each
// page is written. Those not written by the close are freed there, which
// costs more than the asking saves, so `bytes` had better be fewer than will
// be written. Where the system cannot, the writes go on as before.
void preallocate_record_file(RecordFile& f, std::int64_t bytes);

// Moves a file open for reading to record `index` (0-based).
int seek_record(RecordFile& f, std::int32_t index);

// The next whole record; false at the end (a partial record at the end is not
// one) or when the read fails, which sets f.error.
bool read_listing_record(RecordFile& f, ListingRecord& record);
// The same, the record's bytes left undecoded.
bool read_listing_bytes(RecordFile& f, ListingBytes& bytes);
bool read_index_entry(RecordFile& f, IndexEntry& entry);

int write_listing_record(RecordFile& f, const ListingRecord& record);
// The texts by reference, as fill_listing_record takes them.
int write_listing_record(RecordFile& f, const std::string_view& area_code, const std::string_view& line_1,
                         const std::string_view& line_2);
int write_index_entry(RecordFile& f, const IndexEntry& entry);

// Hands what is buffered to the system.
int flush_record_file(RecordFile& f);
// Flushes and closes; the file is closed even when the flush fails.
int close_record_file(RecordFile& f);
// Closes without handing over what is buffered or cutting the file: for a
// file whose bytes no longer matter, whose blocks are kept to be written over.
void drop_record_file(RecordFile& f);

// True when both are open on the same file (one name through a link, say).
bool same_file(const RecordFile& a, const RecordFile& b);

}  // namespace listing
