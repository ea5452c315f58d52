/*
 * Brings the global state of the machine, platform, kit and application layers back to start
 * values, so that tests sharing a process do not see each other's leftovers. It also makes
 * temporary folders, noting each in a process-wide list whose destructor removes them at a normal
 * exit. The remaining helpers probe what the user may do and move whole files in and out of
 * strings.
 */
#include "tests/support/test_machine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/check_marks.h"
#include "application/connect.h"
#include "application/door_flow.h"
#include "application/find.h"
#include "application/lookup.h"
#include "application/settings.h"
#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/key_input.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/caller_io/terminal_probe.h"
#include "doorkit/comm/board_connection.h"
#include "doorkit/comm/relay.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/caller_line.h"
#include "doorkit/host/door.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/node_status.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "machine/core/wait.h"
#include "machine/dos/dos_files.h"
#include "machine/dos/process.h"
#include "machine/line/caller_terminal.h"
#include "machine/line/serial.h"
#include "machine/net/remote_address.h"
#include "machine/pc/ansi_console.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "machine/term/console.h"
#include "machine/term/console_socket.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace test {

namespace {
// No test asks the system's resolver: a name no test has given addresses
// to is not found.
std::string no_lookup(const std::string& host, int, std::vector<machine::RemoteAddress>&) {
  // The returned text is the reason for the failure; the address list is left untouched.
  return host + " cannot be found (Name or service not known)";
}
}  // namespace

// Works upwards from the machine to the application. A module that keeps state between calls needs
// its reset in this list, or a test starts with what the one before it left.
void reset_all(const machine::DateTime& start) {
  machine::console_install(machine::make_headless_console());
  machine::console_socket_reset();
  machine::clock_reset();
  machine::clock_use_test(start);
  machine::video_reset();
  machine::keyboard_reset();
  machine::ansi_reset();
  machine::files_reset();
  machine::serial_reset();
  machine::caller_terminal_reset();
  // No test reaches a real serial device: COM1 and COM2 have no line unless a
  // test binds one.
  machine::com_bind(0, nullptr);
  machine::com_bind(1, nullptr);
  machine::process_reset();
  kit::relay_reset();
  kit::board_connection_reset();
  // Set again on each reset, so a lookup installed by one test does not last into the next.
  machine::remote_use_lookup(no_lookup);
  machine::wait_reset();

  platform::screen_reset();
  platform::dos_file_reset();

  kit::helpers_reset();
  kit::environment_reset();
  kit::fatal_reset();
  kit::pcboard_sys_reset();
  kit::pcboard_dat_reset();
  kit::user_record_reset();
  kit::door_reset();
  kit::drop_file_reset();
  kit::caller_line_reset();
  kit::exit_report_reset();
  kit::output_reset();
  kit::colour_reset();
  kit::key_input_reset();
  kit::line_input_reset();
  kit::serial_port_reset();
  kit::terminal_probe_reset();
  kit::time_limits_reset();
  kit::status_line_reset();
  kit::sysop_keys_reset();
  kit::node_status_reset();

  app::door_flow_reset();
  app::lookup_reset();
  app::settings_reset();
  app::find_reset();
  app::connect_reset();
  app::check_marks_reset();
}

namespace {

// The folders this process made, removed when it ends; not by a child
// forked from it, whose end would take them from under the test.
struct TempDirs {
  // Fixed when the object is built, so the copy in a forked child still holds the parent's id and
  // differs from its own getpid().
  pid_t owner = getpid();
  std::vector<std::string> made;
  TempDirs() = default;
  // A copy would remove the folders when it went out of scope, while tests still used them.
  TempDirs(const TempDirs&) = delete;
  TempDirs& operator=(const TempDirs&) = delete;
  ~TempDirs() {
    if (getpid() != owner) return;
    for (const std::string& dir : made) {
      // Errors are dropped because an exception leaving a destructor ends the program. A folder
      // that its test has already removed just yields an empty walk.
      std::error_code ignored;
      // A test may leave a folder it could not write to.
      for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The rights are added before the iterator steps into the folder, so its entries can be
        // listed and then deleted. Links are passed over because permissions() follows them and
        // would change a folder outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
          std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                       std::filesystem::perm_options::add, ignored);
      }
      std::filesystem::remove_all(dir, ignored);
    }
  }
};
// Static, so its destructor runs on return from main or exit(), but not after _exit() or a fatal
// signal.
TempDirs temp_dirs;

}  // namespace

std::string make_temp_dir(bool enter) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so afterwards the
  // string holds the real folder name.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/ringvale-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Noted before the chdir, so the folder is still removed at the end if that step throws.
  temp_dirs.made.push_back(templ);
  if (enter && chdir(templ.c_str()) != 0) throw std::runtime_error("chdir failed");
  return templ;
}

bool acts_as_any_user() {
  // The probe runs once, on the first call, and later calls reuse its answer.
  static const bool may = [] {
    if (geteuid() != 0) return false;
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/ringvale-owner-XXXXXX";
    const int fd = mkstemp(templ.data());
    if (fd < 0) return false;
    // Being user 0 is not enough: in a namespace that does not map id 65534, giving the file away
    // fails. The result is kept first so that the probe file is closed and deleted either way.
    const bool changed = fchown(fd, 65534, 65534) == 0;
    close(fd);
    unlink(templ.c_str());
    return changed;
  }();
  return may;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // With a missing file nothing is inserted and the result is empty, so callers cannot tell it
  // from an empty file.
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  // Replaces any earlier contents. The stream is flushed and closed on return, so the file can be
  // read back at once.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace test
