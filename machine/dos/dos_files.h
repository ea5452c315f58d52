// DOS file services by handle, on POSIX. Every call returns 0 or a DOS error
// code (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, others as their number).
//
// DOS names: backslash separates; a drive letter maps to RINGDOOR_DRIVE_<L>;
// names ignore case (each part is matched without regard to case when the name
// does not exist as written); NUL is /dev/null; LPT1..LPT3 open the path in
// RINGDOOR_LPT1..3 and cannot be opened when that is unset.
//
// Also: an unmapped drive letter is "path not found" (3). A name without a
// drive is relative to the current directory; one starting with a backslash
// is on the current drive (the mapped folder holding the current directory,
// else the host root); one starting with "/" is a host path. ".." stops at a
// drive's root. Of several case variants the exact one wins, else the first
// in byte order; a part that matches nothing is kept as written (new files).
// NUL and LPTn name the device in any folder (not NUL.TXT). A zero byte ends
// a name. A printer is opened for appending, and made when it is a missing
// file; LPTn unset is "file not found" (2).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

enum class Access { read = 0, write = 1, read_write = 2 };
enum class SeekFrom { start = 0, current = 1, end = 2 };

// The host path a DOS name stands for (empty plus a DOS error when it has none).
std::string dos_host_path(std::string_view dos_name, int* error = nullptr);

int file_open(std::string_view dos_name, Access access, int& handle);
int file_create(std::string_view dos_name, int& handle);  // create or truncate
// The door's own files (its logs, its error file, the debug capture): one it
// makes is readable by its owner and group only, whatever the umask; one that
// is there keeps the mode it has.
constexpr unsigned kOwnFileMode = 0640;
int file_create_own(std::string_view dos_name, int& handle);
int file_read(int handle, void* buffer, int count, int& got);
int file_write(int handle, const void* buffer, int count, int& written);
int file_seek(int handle, std::int32_t offset, SeekFrom from, std::uint32_t& position);
int file_close(int handle);
int file_delete(std::string_view dos_name);
int file_rename(std::string_view from, std::string_view to);
// Find-first for ordinary files only (not directories): true when found.
bool file_find_first(std::string_view dos_name);

// The DOS error code for an errno value (ENOENT 2, ENOTDIR 3, EMFILE 4,
// EACCES 5, ...; 31 "general failure" for what DOS has no word for).
int dos_error_code(int errno_value);

// Test side: make the next `count` calls of the named kind fail with `code`
// ("open", "create", "read", "write", "seek"; also "close", "delete",
// "rename").
void files_fail_next(std::string_view call, int code, int count = 1);

// Closes every handle still open (used at exit and by tests).
void files_reset();

}  // namespace machine
