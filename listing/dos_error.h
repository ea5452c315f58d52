// The DOS error numbers that both programs report for a failed file call,
// taken from the POSIX errno of the call.
#pragma once

#include <string_view>

namespace listing {

enum class FileCall { open, create, read, write };

inline constexpr int error_file_not_found = 2;
inline constexpr int error_path_not_found = 3;
inline constexpr int error_too_many_open_files = 4;
inline constexpr int error_access_denied = 5;
inline constexpr int error_seek = 25;
inline constexpr int error_file_exists = 80;
inline constexpr int error_disk_read = 100;
inline constexpr int error_disk_write = 101;
inline constexpr int error_not_open_for_input = 104;
inline constexpr int error_not_open_for_output = 105;

// `path` is the name the call was given; it tells a missing file (2) from a
// missing folder (3).
int dos_error_code(int errno_value, FileCall call, std::string_view path);

}  // namespace listing
