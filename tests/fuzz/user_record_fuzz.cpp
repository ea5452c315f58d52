// The USERS file: the caller's record loaded, the logoff bookkeeping done on
// it and saved; only the fields the door keeps change, and no other record.
#include <cstring>
#include <string>

#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/test_machine.h"

namespace {

// The fields the logoff bookkeeping rewrites: last date and time on, and the
// minutes used today.
bool door_owned(std::size_t offset) {
  using namespace kit::user_field;
  auto in = [&](int start, int width) {
    return offset >= static_cast<std::size_t>(start) && offset < static_cast<std::size_t>(start + width);
  };
  return in(last_date_on, 6) || in(last_time_on, 5) || in(minutes_today, 2);
}

}  // namespace

// Input: the record number (2 bytes, as PCBOARD.SYS holds it), a byte whose
// low bit turns the expiration check on, then the USERS file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fuzz::fresh_machine();
  const std::string users = fuzz::text(data + 3, size - 3);
  test::write_file("USERS", users);
  const std::string sys = test::pcboard_sys_bytes({});
  std::memcpy(kit::pcboard_sys_state.pcboard_sys.bytes, sys.data(), kit::kPcboardSysSize);
  kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::user_record_number] = data[0];
  kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::user_record_number + 1] = data[1];
  kit::pcboard_dat.check_expiration = (data[2] & 1) != 0;
  kit::savestr(kit::pcboard_dat.users_path, "USERS");

  const int n = data[0] | data[1] << 8;
  const bool present = n >= 1 && static_cast<std::size_t>(n) * kit::kUserRecordSize <= users.size();
  const bool loaded = fuzz::returns(kit::load_user);
  FUZZ_CHECK(loaded == present, loaded ? "a missing record was loaded" : "a whole record was refused");
  if (!loaded) {
    FUZZ_CHECK(test::read_file("USERS") == users, "a refused USERS file was changed");
    return 0;
  }
  FUZZ_CHECK(std::memcmp(kit::user_state.user_record, users.data() + (n - 1) * kit::kUserRecordSize,
                         kit::kUserRecordSize) == 0,
             "the image is not the caller's record");
  fuzz::returns(kit::exit_report);
  fuzz::returns(kit::save_user);

  const std::string back = test::read_file("USERS");
  FUZZ_CHECK(back.size() == users.size(), "USERS file changed length");
  const std::size_t own = static_cast<std::size_t>(n - 1) * kit::kUserRecordSize;
  for (std::size_t i = 0; i < back.size(); ++i) {
    bool in_record = i >= own && i < own + kit::kUserRecordSize;
    FUZZ_CHECK((in_record && door_owned(i - own)) || back[i] == users[i],
               "byte " + std::to_string(i) + " of USERS changed");
  }
  return 0;
}
