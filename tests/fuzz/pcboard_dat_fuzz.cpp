// PCBOARD.DAT: read as at door start; a second read of the same file gives
// the same settings (nothing is left over from the first).
#include <string>

#include "doorkit/host/pcboard_dat.h"
#include "doorkit/support/environment.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_machine.h"

namespace {

// Flattens the settings into one string, so that two reads can be compared with a single ==. A
// setting missing from this list could differ between the reads without the check seeing it.
std::string settings() {
  using namespace kit;
  std::string s = sysop_name + '|' + users_path + '|' + caller_log_path + '|' + node_status_path + '|' +
                  closing_file_name + '|' + off_hook_command + '|' + node_text + '|' + printer_number + '|' +
                  scratch_extension.str() + '|' + event_time.str() + '|';
  for (const SavedText& m : sysop_macros) s += m + '|';
  for (bool b : {local_graphics_default, off_hook_every_logoff, allow_all_characters, return_to_dos,
                 check_expiration, multi_node, event_active, event_no_clamp})
    s += b ? '1' : '0';
  s += '|' + std::to_string(keyboard_timeout) + '|' + std::to_string(event_lead_minutes) + '|' +
       std::to_string(highest_conference);
  // Appended with an explicit length because the flags are raw bytes: a zero among them would end
  // a C string early.
  s.append(reinterpret_cast<const char*>(conference_flags), sizeof conference_flags);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer runs many inputs in one process, so each must start without the state of the one
  // before.
  fuzz::fresh_machine();
  const char* argv[] = {"ringdoor", "door.cnf", "."};
  kit::init_environment(3, argv);
  test::write_file("PCBOARD.DAT", fuzz::text(data, size));
  if (!fuzz::returns(kit::read_pcboard_dat)) return 0;
  // Taken before the reset, since settings() reads the live globals.
  const std::string first = settings();
  kit::pcboard_dat_reset();
  FUZZ_CHECK(fuzz::returns(kit::read_pcboard_dat), "a second read failed");
  FUZZ_CHECK(settings() == first, "a second read gave other settings");
  return 0;
}
