// DOS file services on POSIX: DOS names mapped to host paths, handles mapped
// to descriptors, errno mapped to DOS error codes.
#include "machine/dos/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "codepage/cp437.h"
#include "machine/dos/process.h"

namespace machine {

namespace {

// DOS keeps 0-4 for its standard devices; a program's own files start at 5.
constexpr int kFirstHandle = 5;
// As many files as a DOS with FILES=40 leaves one program.
constexpr int kHandleCount = 35;

enum FailKind {
  fail_open,
  fail_create,
  fail_read,
  fail_write,
  fail_seek,
  fail_close,
  fail_delete,
  fail_rename,
  fail_kind_count
};
struct InjectedFailure {
  int code = 0;
  int count = 0;
};

// The program's files by handle, and the failures a test asked for.
struct Handles {
  std::array<int, kHandleCount> open_fds = [] {
    std::array<int, kHandleCount> a{};
    a.fill(-1);
    return a;
  }();
  std::array<InjectedFailure, fail_kind_count> injected{};
};
Handles handles;

struct FailName {
  std::string_view name;
  FailKind kind;
};
constexpr FailName kFailNames[] = {
    {"open", fail_open}, {"create", fail_create}, {"read", fail_read},     {"write", fail_write},
    {"seek", fail_seek}, {"close", fail_close},   {"delete", fail_delete}, {"rename", fail_rename},
};

// The code of an injected failure for this call, or 0.
int take_injected(FailKind kind) {
  InjectedFailure& f = handles.injected[kind];
  if (f.count <= 0) return 0;
  --f.count;
  return f.code;
}

using codepage::ascii_upper;

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join(const std::string& dir, std::string_view part) {
  if (dir.empty()) return std::string(part);
  std::string s = dir;
  if (s.back() != '/') s += '/';
  s += part;
  return s;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `dir` that spells `part` without regard to case: the first in
// byte order when several do, empty when none does.
std::string match_ignoring_case(const std::string& dir, std::string_view part) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (!codepage::same_letters(name, part)) continue;
    if (best.empty() || name < best) best = std::string(name);
  }
  ::closedir(d);
  return best;
}

// Device names stand for the same device in every directory, as in DOS.
enum class Device { none, nul, lpt1, lpt2, lpt3 };

Device device_of_part(std::string_view last_part) {
  if (!last_part.empty() && last_part.back() == ':') last_part.remove_suffix(1);
  if (codepage::same_letters(last_part, "NUL")) return Device::nul;
  if (codepage::same_letters(last_part, "LPT1")) return Device::lpt1;
  if (codepage::same_letters(last_part, "LPT2")) return Device::lpt2;
  if (codepage::same_letters(last_part, "LPT3")) return Device::lpt3;
  return Device::none;
}

// The device a whole DOS name stands for, judged by its last part.
Device device_of(std::string_view dos_name) {
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  if (dos_name.size() >= 2 && dos_name[1] == ':') dos_name.remove_prefix(2);
  std::size_t cut = dos_name.find_last_of("\\/");
  if (cut != std::string_view::npos) dos_name.remove_prefix(cut + 1);
  return device_of_part(dos_name);
}

std::string drive_folder(char letter) { return env_get(std::string("RINGDOOR_DRIVE_") + ascii_upper(letter)); }

std::string real_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return {};
  std::string s(r);
  std::free(r);
  return s;
}

bool path_within(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

// Linux has one current directory where DOS has one per drive: it counts as
// the current directory of the mapped drive whose folder holds it.
bool cwd_on_drive(const std::string& folder) {
  std::string f = real_path(folder);
  return !f.empty() && path_within(current_directory(), f);
}

// The root of the current drive: the mapped folder holding the current
// directory (the deepest, when folders nest), else the host root.
std::string current_drive_root() {
  std::string cwd = current_directory();
  std::string best;
  std::string best_real;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string folder = drive_folder(letter);
    if (folder.empty()) continue;
    std::string r = real_path(folder);
    if (!r.empty() && path_within(cwd, r) && r.size() > best_real.size()) {
      best = folder;
      best_real = r;
    }
  }
  return best.empty() ? std::string("/") : best;
}

// The host path of printer n; none set means it cannot be opened.
std::string lpt_path(int n, int* error) {
  std::string target = env_get("RINGDOOR_LPT" + std::to_string(n));
  if (target.empty() && error) *error = 2;
  return target;
}

// Whether a missing host path lacks only its last part (2) or more (3).
int missing_code(const std::string& host_path) {
  std::size_t slash = host_path.find_last_of('/');
  std::string parent = slash == std::string::npos ? std::string() : host_path.substr(0, slash);
  if (slash == 0) parent = "/";
  return is_directory(parent) ? 2 : 3;
}

int error_for(int err, const std::string& host_path) {
  if (err == ENOENT) return missing_code(host_path);
  return dos_error_code(err);
}

int fd_of(int handle) {
  int i = handle - kFirstHandle;
  if (i < 0 || i >= kHandleCount) return -1;
  return handles.open_fds[static_cast<std::size_t>(i)];
}

// A refused read or write on a handle we hold: a descriptor refusing the
// direction it was not opened for is DOS's "access denied".
int io_error(int err, int fault_code) {
  if (err == EBADF) return 5;
  if (err == EIO) return fault_code;
  return dos_error_code(err);
}

// Opens the host path behind a DOS name and gives it a handle. A file made
// with O_EXCL gets `made_mode` as it is, past the umask.
int open_handle(std::string_view dos_name, int flags, int& handle, mode_t made_mode = 0666) {
  handle = -1;
  int error = 0;
  std::string path = dos_host_path(dos_name, &error);
  if (error != 0) return error;
  auto slot = std::find(handles.open_fds.begin(), handles.open_fds.end(), -1);
  if (slot == handles.open_fds.end()) return 4;
  Device dev = device_of(dos_name);
  // A printer is written at its end; a printer file is made when missing.
  if ((dev == Device::lpt1 || dev == Device::lpt2 || dev == Device::lpt3) && (flags & O_ACCMODE) != O_RDONLY)
    flags = (flags & ~O_TRUNC) | O_CREAT | O_APPEND;
  // Non-blocking while opening, so a FIFO without a reader cannot hang us.
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, made_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return error_for(errno, path);
  if ((flags & O_EXCL) != 0) ::fchmod(fd, made_mode);
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return 5;
  }
  *slot = fd;
  handle = kFirstHandle + static_cast<int>(slot - handles.open_fds.begin());
  return 0;
}

}  // namespace

int dos_error_code(int errno_value) {
  switch (errno_value) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case E2BIG: return 10;
    case ENOEXEC: return 11;
    case EXDEV: return 17;
    case ENXIO:
    case ENODEV: return 21;  // drive not ready
    case ESPIPE:
    case EINVAL: return 25;  // seek error
    case EIO: return 31;     // general failure
    case EBUSY:
    case ETXTBSY: return 32;  // sharing violation
    case ENOSPC:
    case EDQUOT: return 39;  // disk full
    default: return 31;
  }
}

std::string dos_host_path(std::string_view dos_name, int* error) {
  auto fail = [&](int code) {
    if (error) *error = code;
    return std::string();
  };
  if (error) *error = 0;
  // DOS names end at a zero byte.
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  if (dos_name.empty()) return fail(2);

  // Split into parts; remember how the name is rooted.
  std::string_view rest = dos_name;
  std::string base;  // host folder the parts are relative to; empty = cwd
  bool rooted = false;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    std::string folder = drive_folder(rest[0]);
    if (folder.empty()) return fail(3);
    rest.remove_prefix(2);
    rooted = true;
    base = folder;
    if (rest.empty() || !is_separator(rest[0])) {
      if (cwd_on_drive(folder)) {
        base.clear();
        rooted = false;
      }
    }
  } else if (rest[0] == '/') {
    base = "/";  // a host path
    rooted = true;
  } else if (rest[0] == '\\') {
    base = current_drive_root();
    rooted = true;
  }

  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t n = 0;
    while (n < rest.size() && !is_separator(rest[n])) ++n;
    std::string_view part = rest.substr(0, n);
    rest.remove_prefix(n < rest.size() ? n + 1 : n);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // the root's parent is the root
    }
    parts.push_back(part);
  }

  switch (device_of(dos_name)) {
    case Device::nul: return "/dev/null";
    case Device::lpt1: return lpt_path(1, error);
    case Device::lpt2: return lpt_path(2, error);
    case Device::lpt3: return lpt_path(3, error);
    case Device::none: break;
  }

  std::string as_written = base;
  for (std::string_view p : parts) as_written = join(as_written, p);
  if (as_written.empty()) return ".";
  if (exists(as_written)) return as_written;

  // Match each part without regard to case; once one is missing, the rest
  // are kept as written (a file to be created).
  std::string path = base;
  bool missing = false;
  for (std::string_view p : parts) {
    if (!missing && p != "..") {
      std::string exact = join(path, p);
      if (exists(exact)) {
        path = exact;
        continue;
      }
      std::string found = match_ignoring_case(path, p);
      if (!found.empty()) {
        path = join(path, found);
        continue;
      }
      missing = true;
    }
    path = join(path, p);
  }
  return path;
}

int file_open(std::string_view dos_name, Access access, int& handle) {
  handle = -1;
  if (int code = take_injected(fail_open)) return code;
  int flags;
  switch (access) {
    case Access::read: flags = O_RDONLY; break;
    case Access::write: flags = O_WRONLY; break;
    case Access::read_write: flags = O_RDWR; break;
    default: return 12;  // invalid access code
  }
  return open_handle(dos_name, flags, handle);
}

int file_create(std::string_view dos_name, int& handle) {
  handle = -1;
  if (int code = take_injected(fail_create)) return code;
  return open_handle(dos_name, O_RDWR | O_CREAT | O_TRUNC, handle);
}

int file_create_own(std::string_view dos_name, int& handle) {
  handle = -1;
  if (int code = take_injected(fail_create)) return code;
  int error = open_handle(dos_name, O_RDWR | O_CREAT | O_EXCL, handle, kOwnFileMode);
  // One that is there (or a device) is emptied as any create does.
  if (error == dos_error_code(EEXIST)) return open_handle(dos_name, O_RDWR | O_CREAT | O_TRUNC, handle);
  return error;
}

int file_read(int handle, void* buffer, int count, int& got) {
  got = 0;
  if (int code = take_injected(fail_read)) return code;
  int fd = fd_of(handle);
  if (fd < 0) return 6;
  if (count <= 0) return 0;
  // Devices and pipes give what they have; files are read to the count.
  struct stat st {};
  const bool to_count = ::fstat(fd, &st) != 0 || S_ISREG(st.st_mode);
  auto* p = static_cast<char*>(buffer);
  while (got < count) {
    ssize_t n = ::read(fd, p + got, static_cast<std::size_t>(count - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return got > 0 ? 0 : io_error(errno, 30);  // 30: read fault
    if (n == 0) break;
    got += static_cast<int>(n);
    if (!to_count) break;
  }
  return 0;
}

int file_write(int handle, const void* buffer, int count, int& written) {
  written = 0;
  if (int code = take_injected(fail_write)) return code;
  int fd = fd_of(handle);
  if (fd < 0) return 6;
  if (count <= 0) {
    // A write of nothing sets the end of a file at the current position.
    struct stat st {};
    if (count == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      off_t at = ::lseek(fd, 0, SEEK_CUR);
      if (at >= 0 && ::ftruncate(fd, at) != 0) return dos_error_code(errno);
    }
    return 0;
  }
  auto* p = static_cast<const char*>(buffer);
  while (written < count) {
    ssize_t n = ::write(fd, p + written, static_cast<std::size_t>(count - written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (written > 0) return 0;   // a short write, as DOS gives on a full disk
      return io_error(errno, 29);  // 29: write fault
    }
    if (n == 0) break;
    written += static_cast<int>(n);
  }
  return 0;
}

int file_seek(int handle, std::int32_t offset, SeekFrom from, std::uint32_t& position) {
  if (int code = take_injected(fail_seek)) return code;
  int fd = fd_of(handle);
  if (fd < 0) return 6;
  off_t off;
  int whence;
  switch (from) {
    // From the start the offset is an unsigned 32-bit position, as in DOS.
    case SeekFrom::start:
      off = static_cast<off_t>(static_cast<std::uint32_t>(offset));
      whence = SEEK_SET;
      break;
    case SeekFrom::current:
      off = offset;
      whence = SEEK_CUR;
      break;
    case SeekFrom::end:
      off = offset;
      whence = SEEK_END;
      break;
    default: return 1;  // invalid function
  }
  off_t at = ::lseek(fd, off, whence);
  if (at < 0) return dos_error_code(errno);
  position = static_cast<std::uint32_t>(at);
  return 0;
}

int file_close(int handle) {
  if (int code = take_injected(fail_close)) return code;
  int fd = fd_of(handle);
  if (fd < 0) return 6;
  handles.open_fds[static_cast<std::size_t>(handle - kFirstHandle)] = -1;
  // The descriptor is gone even when close reports an error (Linux semantics).
  ::close(fd);
  return 0;
}

int file_delete(std::string_view dos_name) {
  if (int code = take_injected(fail_delete)) return code;
  int error = 0;
  std::string path = dos_host_path(dos_name, &error);
  if (error != 0) return error;
  if (device_of(dos_name) != Device::none) return 5;
  if (is_directory(path)) return 5;
  if (::unlink(path.c_str()) != 0) return error_for(errno, path);
  return 0;
}

int file_rename(std::string_view from, std::string_view to) {
  if (int code = take_injected(fail_rename)) return code;
  int error = 0;
  std::string src = dos_host_path(from, &error);
  if (error != 0) return error;
  std::string dst = dos_host_path(to, &error);
  if (error != 0) return error;
  if (!exists(src)) return missing_code(src);
  // DOS never renames over an existing file.
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return error_for(errno, dst);
  // File systems without the no-replace flag.
  if (exists(dst)) return 5;
  if (::rename(src.c_str(), dst.c_str()) != 0) return error_for(errno, dst);
  return 0;
}

bool file_find_first(std::string_view dos_name) {
  int error = 0;
  std::string path = dos_host_path(dos_name, &error);
  if (error != 0) return false;
  if (device_of(dos_name) != Device::none) return true;  // a device with a host path is there
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void files_fail_next(std::string_view call, int code, int count) {
  for (const FailName& f : kFailNames) {
    if (f.name == call) {
      handles.injected[f.kind] = InjectedFailure{code, count};
      return;
    }
  }
  throw std::invalid_argument("files_fail_next: no call named " + std::string(call));
}

void files_reset() {
  for (int fd : handles.open_fds) {
    if (fd >= 0) ::close(fd);
  }
  handles = {};
}

}  // namespace machine
