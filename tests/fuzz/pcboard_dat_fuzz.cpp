// PCBOARD.DAT: read as at door start; a second read of the same file gives
// the same settings (nothing is left over from the first).
#include <string>

#include "doorkit/host/pcboard_dat.h"
#include "doorkit/support/environment.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_machine.h"

namespace {

// Flattens the settings into one string, so two reads compare with a single ==. The bars keep
// neighbouring texts apart: AB and C give AB|C|, while A and BC give A|BC|.
std::string settings() {
  using namespace kit;
  std::string s = pcboard_dat.sysop_name + '|' + pcboard_dat.users_path + '|' + pcboard_dat.caller_log_path + '|' +
                  pcboard_dat.node_status_path + '|' + pcboard_dat.closing_file_name + '|' +
                  pcboard_dat.off_hook_command + '|' + pcboard_dat.node_text + '|' + pcboard_dat.printer_number +
                  '|' + pcboard_dat.scratch_extension.str() + '|' + pcboard_dat.event_time.str() + '|';
  for (const SavedText& m : pcboard_dat.sysop_macros) s += m + '|';
  for (bool b : {pcboard_dat.local_graphics_default, pcboard_dat.off_hook_every_logoff,
                 pcboard_dat.allow_all_characters, pcboard_dat.return_to_dos, pcboard_dat.check_expiration,
                 pcboard_dat.multi_node, pcboard_dat.event_active, pcboard_dat.event_no_clamp})
    s += b ? '1' : '0';
  s += '|' + std::to_string(pcboard_dat.keyboard_timeout) + '|' + std::to_string(pcboard_dat.event_lead_minutes) +
       '|' + std::to_string(pcboard_dat.highest_conference);
  // Appended by size, so flags stored as zero bytes are compared too.
  s.append(reinterpret_cast<const char*>(pcboard_dat.conference_flags), sizeof pcboard_dat.conference_flags);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::fresh_machine();
  const char* argv[] = {"ringdoor", "door.cnf", "."};
  // Must come after fresh_machine, which resets the machine and enters the scratch folder where
  // PCBOARD.DAT is then written.
  kit::init_environment(3, argv);
  test::write_file("PCBOARD.DAT", fuzz::text(data, size));
  // A file that ends the program on the first read has no settings to compare, so the input is
  // done.
  if (!fuzz::returns(kit::read_pcboard_dat)) return 0;
  const std::string first = settings();
  // Without this reset, the second read would start from the first one's values.
  kit::pcboard_dat_reset();
  // The file has not changed since it was accepted, so ending the program now means the outcome
  // hung on earlier state.
  FUZZ_CHECK(fuzz::returns(kit::read_pcboard_dat), "a second read failed");
  FUZZ_CHECK(settings() == first, "a second read gave other settings");
  return 0;
}
