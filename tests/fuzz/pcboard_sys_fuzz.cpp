// PCBOARD.SYS: read and validated as at door start, the time left worked out
// from it, written back; every byte the door does not own comes back as the
// host wrote it, and a rejected file is left alone.
#include <cstring>
#include <string>
#include <vector>

#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/timing/time_limits.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_machine.h"

namespace {

// Bytes the door itself rewrites after working out the time left.
bool door_owned(std::size_t offset) {
  return offset == kit::sys_field::time_remaining || offset == kit::sys_field::time_remaining + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::fresh_machine();
  const char* argv[] = {"ringdoor", "door.cnf", "."};
  kit::init_environment(3, argv);
  const std::string host = fuzz::text(data, size);
  test::write_file("PCBOARD.SYS", host);
  test::write_file("$DOOR.BAT", "ringdoor door.cnf .\r\n");
  // A short file leaves the rest of the image at its start values.
  std::string expected(reinterpret_cast<const char*>(kit::pcboard_sys_state.pcboard_sys.bytes),
                       kit::kPcboardSysSize);
  expected.replace(0, std::min(size, expected.size()), host.substr(0, expected.size()));
  if (size > expected.size()) expected += host.substr(expected.size());

  if (!fuzz::returns(kit::read_pcboard_sys)) {
    FUZZ_CHECK(test::read_file("PCBOARD.SYS") == host, "a rejected PCBOARD.SYS was changed");
    FUZZ_CHECK(test::read_file("$DOOR.BAT").empty(), "a rejected PCBOARD.SYS left $DOOR.BAT");
    return 0;
  }
  fuzz::returns([] { kit::minutes_left(); });
  kit::write_pcboard_sys();
  const std::string back = test::read_file("PCBOARD.SYS");
  FUZZ_CHECK(back.size() == expected.size(),
             "written back " + std::to_string(back.size()) + " bytes of " + std::to_string(expected.size()));
  for (std::size_t i = 0; i < back.size(); ++i)
    FUZZ_CHECK(door_owned(i) || back[i] == expected[i], "byte " + std::to_string(i) + " changed");

  // The logoff form: the flags kept, the rest of the record blank, what
  // follows the record carried through.
  kit::clear_pcboard_sys();
  const std::string cleared = test::read_file("PCBOARD.SYS");
  FUZZ_CHECK(cleared.size() == back.size(), "logoff write-back of another length");
  FUZZ_CHECK(cleared.compare(0, 9, back, 0, 9) == 0, "logoff write-back lost a flag");
  FUZZ_CHECK(cleared.find_first_not_of(' ', 9) >= static_cast<std::size_t>(kit::kPcboardSysSize),
             "logoff write-back names a caller");
  FUZZ_CHECK(cleared.compare(kit::kPcboardSysSize, std::string::npos, back, kit::kPcboardSysSize) == 0,
             "logoff write-back changed the bytes past the record");
  return 0;
}
