#include "indexer/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "indexer/bulletin.h"
#include "indexer/run_error.h"
#include "listing/address_file.h"
#include "listing/dos_error.h"

namespace indexer {

namespace {

// The temporaries that a signal handler removes: plain bytes, which it can
// read at any moment. A slot is filled before it is counted.
std::array<std::array<char, PATH_MAX>, 3> temporaries_to_remove{};
volatile std::sig_atomic_t temporaries_count = 0;

constexpr std::array<int, 4> ending_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void note_temporary(const std::string& path) {
  auto slot = static_cast<std::size_t>(temporaries_count);
  if (slot >= temporaries_to_remove.size() || path.size() >= PATH_MAX) return;
  std::memcpy(temporaries_to_remove[slot].data(), path.c_str(), path.size() + 1);
  temporaries_count = temporaries_count + 1;
}

extern "C" void remove_temporaries_and_end(int signal_number) {
  for (std::sig_atomic_t i = 0; i < temporaries_count; ++i) {
    ::unlink(temporaries_to_remove[static_cast<std::size_t>(i)].data());
  }
  // Ended by the signal, as the caller of the program expects.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Holds back the ending signals while the new edition is put in place, so
// that it is put there whole or not at all.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : ending_signals) sigaddset(&held, s);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

[[noreturn]] void refuse(const Output& out, int code, std::string detail) {
  throw RunError{code, out.name, std::move(detail)};
}

void check(int code, const Output& out) {
  if (code != 0) throw RunError{code, out.name, {}};
}

// The folder part of `path` and its last part.
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string leaf_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result(real);
  std::free(real);
  return result;
}

// Where `name` leads, and whether the file there can be replaced.
void find_target(Output& out, std::string_view name) {
  out.name = std::string(name);
  std::string path = out.name;
  struct stat st {};
  // A link stays a link: the file it names gets the new edition.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string real = real_path(path);
    if (!real.empty()) path = real;
  }
  std::string leaf = leaf_of(path);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    refuse(out, listing::error_access_denied, "it is a folder");
  }
  std::string folder = real_path(folder_of(path));
  if (folder.empty()) {
    refuse(out, listing::dos_error_code(errno, listing::FileCall::create, path), {});
  }
  out.target = (folder == "/" ? folder : folder + "/") + leaf;
  out.had_old = false;
  if (::stat(out.target.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) refuse(out, listing::error_access_denied, "it is a folder");
  if (!S_ISREG(st.st_mode)) return;
  // Renaming needs only the folder's permission; a file made read-only is
  // still not for writing, as under DOS.
  if (::access(out.target.c_str(), W_OK) != 0) {
    refuse(out, listing::dos_error_code(errno, listing::FileCall::create, out.target), {});
  }
  out.had_old = true;
}

bool is_device_or_pipe(const Output& out) {
  struct stat st {};
  return ::stat(out.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool same_file_at(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The new file takes the old one's permissions and, where allowed, owner, so
// that the door's user can still read it.
void take_old_attributes(const Output& out) {
  struct stat st {};
  if (!out.had_old || ::stat(out.target.c_str(), &st) != 0) return;
  if (::fchown(out.file.fd, st.st_uid, st.st_gid) != 0) {
    // Not the owner's to give: the run's user owns the new file.
  }
  ::fchmod(out.file.fd, st.st_mode & 07777);
}

std::string spare_of(const std::string& target) {
  std::string folder = folder_of(target);
  return (folder == "/" ? folder : folder + "/") + "." + leaf_of(target) + ".spare";
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when no other open file description has the file open: a door, a
// pager or a backup may still be reading an old edition through it. A write
// lease is granted only then, and is let go at once; SIGIO, which the system
// sends if someone opens the file meanwhile, is ignored for that moment.
bool open_nowhere_else(int fd) {
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGIO, &ignore, &before);
  bool alone = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (alone) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::sigaction(SIGIO, &before, nullptr);
  return alone;
}

// The listing's spare opened for writing over, or -1 when it is not one to
// write through: it must be a regular file of one name (not a link to
// another file, not a second name of one), on the listing's disk with the
// listing's owner, group and permissions (so that it can take the listing's
// place as it is), and open nowhere else. Then a fresh file is written
// instead.
int open_spare(const Output& out) {
  struct stat listing {};
  struct stat spare {};
  if (!out.had_old || out.spare.empty() || ::stat(out.target.c_str(), &listing) != 0 ||
      ::lstat(out.spare.c_str(), &spare) != 0) {
    return -1;
  }
  if (!S_ISREG(spare.st_mode) || spare.st_nlink != 1 || spare.st_dev != listing.st_dev ||
      spare.st_uid != listing.st_uid || spare.st_gid != listing.st_gid ||
      (spare.st_mode & 07777) != (listing.st_mode & 07777)) {
    return -1;
  }
  // Not followed if it has become a link since, not waited on if a pipe.
  int fd;
  do {
    fd = ::open(out.spare.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !same_inode(opened, spare) || opened.st_nlink != 1 || !open_nowhere_else(fd) ||
      ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

using CreateCall = int (*)(listing::RecordFile&, std::string_view, listing::Creation);

void create_output(Output& out, CreateCall create) {
  out.over_spare = false;
  if (is_device_or_pipe(out)) {
    out.temporary.clear();
    out.spare.clear();
    check(create(out.file, out.target, listing::Creation::replace), out);
    return;
  }
  if (int fd = open_spare(out); fd >= 0) {
    // Not for the signal handler to remove: it stays the spare.
    out.temporary = out.spare;
    out.over_spare = true;
    listing::write_listing_file_over(out.file, fd, out.spare);
    return;
  }
  std::string base = out.target + ".new-" + std::to_string(::getpid());
  for (int attempt = 0;; ++attempt) {
    out.temporary = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    int code = create(out.file, out.temporary, listing::Creation::new_only);
    if (code == 0) break;
    out.temporary.clear();
    if (code != listing::error_file_exists || attempt == 99) check(code, out);
  }
  note_temporary(out.temporary);
  take_old_attributes(out);
  // A board is some 120 to 170 bytes of the bulletin and 164 of the listing,
  // so the listing nearly always grows past three quarters of the bulletin.
  if (create == listing::create_listing_file) {
    listing::preallocate_record_file(out.file, bulletin_size() / 4 * 3);
  }
}

void remove_temporary(Output& out) {
  if (!out.temporary.empty() && !out.over_spare) ::unlink(out.temporary.c_str());
  out.temporary.clear();
  out.over_spare = false;
}

void forget_temporaries() { temporaries_count = 0; }

// The address file beside the listing: its lines gathered while the
// bulletin is read, written under a temporary name when the listing is
// closed.
struct AddressOutput {
  std::string lines;
  std::string target;
  std::string temporary;
  std::string old_kept;  // a second name of the old address file while the renames last
};
AddressOutput address_output;

std::string address_error_name() { return listing_output.name + std::string(listing::address_file_suffix); }

void write_address_file() {
  address_output.target.clear();
  if (address_output.lines.empty() || listing_output.temporary.empty()) return;
  address_output.target = listing_output.target + std::string(listing::address_file_suffix);
  listing::Edition edition;
  if (!listing::edition_of_file(listing_output.temporary, edition))
    throw RunError{listing::error_disk_read, listing_output.name, {}};
  std::string base = address_output.target + ".new-" + std::to_string(::getpid());
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    address_output.temporary = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    fd = ::open(address_output.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    int code = listing::dos_error_code(errno, listing::FileCall::create, address_output.temporary);
    address_output.temporary.clear();
    throw RunError{code, address_error_name(), {}};
  }
  note_temporary(address_output.temporary);
  // The listing's readers read it too.
  struct stat st {};
  if (::stat(listing_output.temporary.c_str(), &st) == 0) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not the owner's to give: the run's user owns it.
    }
    ::fchmod(fd, st.st_mode & 0666);
  }
  const std::string text = listing::address_file_start(edition) + address_output.lines;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const int write_errno = errno;
  if (::close(fd) != 0 || done < text.size()) {
    throw RunError{listing::dos_error_code(done < text.size() ? write_errno : errno, listing::FileCall::write,
                                           address_output.temporary),
                   address_error_name(),
                   {}};
  }
}

// True when the file at `path` is an address file (its first line says so).
bool is_address_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  std::string first(listing::address_file_heading.size() + 1, '\0');
  ssize_t n = ::read(fd, first.data(), first.size());
  ::close(fd);
  return n == static_cast<ssize_t>(first.size()) && first == std::string(listing::address_file_heading) + "\n";
}

// The old address file by a second name, to put back if ac.idx cannot
// follow the listing.
void keep_old_address_file() {
  address_output.old_kept.clear();
  const std::string target = listing_output.target + std::string(listing::address_file_suffix);
  if (listing_output.temporary.empty() || !is_address_file(target)) return;
  std::string name = target + ".old-" + std::to_string(::getpid());
  if (::link(target.c_str(), name.c_str()) == 0) address_output.old_kept = name;
}

// A second name for the old listing file, to put it back with if ac.idx
// cannot follow it and to make the spare of; empty when there is none.
std::string keep_old_listing() {
  if (listing_output.temporary.empty() || !listing_output.had_old) return {};
  std::string base = listing_output.target + ".old-" + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (::link(listing_output.target.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) break;
  }
  return {};
}

int rename_error(const Output& out) { return listing::dos_error_code(errno, listing::FileCall::create, out.target); }

// The file at `from` becomes the spare: whatever stood at the spare's name
// is replaced as a name, never written through. `from` is removed when it
// cannot (a folder stands there, say), and when it was already another name
// of the spare, which a rename leaves as it is.
void make_spare(const std::string& from) {
  if (!listing_output.spare.empty()) ::rename(from.c_str(), listing_output.spare.c_str());
  ::unlink(from.c_str());
}

// The listing file first, then ac.idx: the index is what the door reads at
// its start, so a door that starts at any moment sees the old index or the
// new one, each with the listing file it was written with unless it starts
// between the two renames. The old listing file, kept by a second name until
// ac.idx is in place, then becomes the spare.
void put_in_place() {
  SignalsHeld held;
  std::string old_listing = keep_old_listing();
  keep_old_address_file();
  if (!listing_output.temporary.empty() &&
      ::rename(listing_output.temporary.c_str(), listing_output.target.c_str()) != 0) {
    int code = rename_error(listing_output);
    if (!old_listing.empty()) ::unlink(old_listing.c_str());
    if (!address_output.old_kept.empty()) ::unlink(address_output.old_kept.c_str());
    check(code, listing_output);
  }
  listing_output.temporary.clear();
  listing_output.over_spare = false;
  // Beside the listing, in its folder: where the listing's rename went, so
  // does this one. Were it to fail, the stamp tells the door that the old
  // file is not the new edition's.
  if (!address_output.temporary.empty()) {
    if (::rename(address_output.temporary.c_str(), address_output.target.c_str()) != 0)
      ::unlink(address_output.temporary.c_str());
    address_output.temporary.clear();
  }
  if (!index_output.temporary.empty() &&
      ::rename(index_output.temporary.c_str(), index_output.target.c_str()) != 0) {
    int code = rename_error(index_output);
    if (!old_listing.empty()) {
      // The new listing file's blocks stay for the next run as the spare,
      // unless something else stands at its name.
      if (!listing_output.spare.empty()) {
        ::link(listing_output.target.c_str(), listing_output.spare.c_str());
      }
      ::rename(old_listing.c_str(), listing_output.target.c_str());
    } else if (!listing_output.had_old && !is_device_or_pipe(listing_output)) {
      ::unlink(listing_output.target.c_str());
    }
    // The old listing's address file goes back with it.
    const std::string address_target = listing_output.target + std::string(listing::address_file_suffix);
    if (!address_output.old_kept.empty()) {
      ::rename(address_output.old_kept.c_str(), address_target.c_str());
    } else if (!address_output.target.empty()) {
      ::unlink(address_target.c_str());
    }
    address_output.old_kept.clear();
    check(code, index_output);
  }
  index_output.temporary.clear();
  forget_temporaries();
  if (!old_listing.empty()) make_spare(old_listing);
  if (!address_output.old_kept.empty()) ::unlink(address_output.old_kept.c_str());
  address_output.old_kept.clear();
  // An edition without addresses leaves no address file of an older one.
  if (address_output.target.empty() && !listing_output.target.empty() && !is_device_or_pipe(listing_output)) {
    const std::string stale = listing_output.target + std::string(listing::address_file_suffix);
    if (is_address_file(stale)) ::unlink(stale.c_str());
  }
}

}  // namespace

void open_files(std::string_view blt_name, std::string_view listing_name) {
  int code = bulletin_open(blt_name);
  if (code != 0) throw RunError{code, std::string(blt_name), {}};

  find_target(listing_output, listing_name);
  find_target(index_output, listing::index_file_name);
  // Replacing the bulletin being read would destroy it.
  for (const Output* out : {&listing_output, &index_output}) {
    if (bulletin_is_file(out->target)) {
      refuse(*out, listing::error_access_denied, "it is the bulletin being read");
    }
  }
  // Two writers on one file would mix records and entries.
  if (same_file_at(listing_output.target, index_output.target)) {
    refuse(listing_output, listing::error_access_denied, "it is ac.idx itself");
  }
  // Nor may the spare's name, which the old listing file is renamed to,
  // lead to either.
  listing_output.spare = spare_of(listing_output.target);
  if (bulletin_is_file(listing_output.spare) || same_file_at(listing_output.spare, index_output.target)) {
    listing_output.spare.clear();
  }
  create_output(listing_output, listing::create_listing_file);
  create_output(index_output, listing::create_index_file);
}

void write_index(const listing::IndexEntry& entry) {
  check(listing::write_index_entry(index_output.file, entry), index_output);
}

void write_listing(std::string_view area_code, std::string_view line_1, std::string_view line_2) {
  check(listing::write_listing_record(listing_output.file, area_code, line_1, line_2), listing_output);
}

void write_address(std::int64_t record, std::string_view address) {
  address_output.lines += listing::address_file_line(record, address);
}

void close_files() {
  bulletin_close();
  check(listing::close_record_file(index_output.file), index_output);
  check(listing::close_record_file(listing_output.file), listing_output);
  write_address_file();
  put_in_place();
}

void abandon_files() {
  bulletin_close();
  listing::close_record_file(index_output.file);
  // A spare keeps its blocks, to be written over by the next run.
  if (listing_output.over_spare) listing::drop_record_file(listing_output.file);
  listing::close_record_file(listing_output.file);
  remove_temporary(index_output);
  remove_temporary(listing_output);
  if (!address_output.temporary.empty()) ::unlink(address_output.temporary.c_str());
  address_output = {};
  forget_temporaries();
}

void files_reset() {
  abandon_files();
  for (Output* out : {&listing_output, &index_output}) {
    out->name.clear();
    out->target.clear();
    out->had_old = false;
    out->spare.clear();
    out->file.error = 0;
  }
}

void remove_temporaries_on_signals() {
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_end;
  sigemptyset(&action.sa_mask);
  for (int s : ending_signals) sigaddset(&action.sa_mask, s);
  for (int s : ending_signals) {
    struct sigaction before {};
    // A signal the program was started to ignore (nohup) stays ignored.
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

}  // namespace indexer
