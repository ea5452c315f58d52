#include "listing/dos_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace listing {

namespace {

// True when the folder part of `path` names an existing folder.
bool folder_exists(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return true;
  std::string folder(path.substr(0, slash == 0 ? 1 : slash));
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int open_error_code(int errno_value, FileCall call, std::string_view path) {
  switch (errno_value) {
    case ENOENT:
      // A create never lacks the file itself, only its folder.
      if (call == FileCall::create || !folder_exists(path)) return error_path_not_found;
      return error_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return error_path_not_found;
    case EEXIST: return error_file_exists;
    case EMFILE:
    case ENFILE: return error_too_many_open_files;
    default:
      // EACCES, EPERM, EROFS, EISDIR, ETXTBSY and anything DOS had no word for.
      return error_access_denied;
  }
}

}  // namespace

int dos_error_code(int errno_value, FileCall call, std::string_view path) {
  switch (call) {
    case FileCall::read: return error_disk_read;
    case FileCall::write: return error_disk_write;
    case FileCall::open:
    case FileCall::create: break;
  }
  return open_error_code(errno_value, call, path);
}

}  // namespace listing
