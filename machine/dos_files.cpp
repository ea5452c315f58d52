#include "machine/dos_files.h"

namespace machine {

std::string dos_host_path(std::string_view dos_name, int* error) {
  if (error) *error = 0;
  return std::string(dos_name);
}
int file_open(std::string_view, Access, int& handle) { handle = -1; return 2; }
int file_create(std::string_view, int& handle) { handle = -1; return 3; }
int file_read(int, void*, int, int& got) { got = 0; return 6; }
int file_write(int, const void*, int, int& written) { written = 0; return 6; }
int file_seek(int, std::int32_t, SeekFrom, std::uint32_t& position) { position = 0; return 6; }
int file_close(int) { return 6; }
int file_delete(std::string_view) { return 2; }
int file_rename(std::string_view, std::string_view) { return 2; }
bool file_find_first(std::string_view) { return false; }
void files_fail_next(std::string_view, int, int) {}
void files_reset() {}

}  // namespace machine
