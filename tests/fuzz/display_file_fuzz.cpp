// Display files with their $-macros, shown to a caller as a file and as
// lines; the sysop's name and the caller's first name (macro values) come
// from the input too, so a value may hold macro names of its own.
#include <string>

#include "doorkit/caller_io/display_file.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

// Input: a byte of choices (bit 0 graphics, bit 1 shown as lines, bit 2
// page pauses on), the macro values up to a NUL, then the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choices = data[0];
  const std::string rest = fuzz::text(data + 1, size - 1);
  const std::size_t split = rest.find('\0');
  const std::string value = split == std::string::npos ? std::string() : rest.substr(0, split);
  const std::string file = split == std::string::npos ? rest : rest.substr(split + 1);

  fuzz::fresh_machine();
  test::write_file((choices & 1) != 0 ? "acdata.aG" : "acdata.a", file);
  machine::TestLine& line = test::connect_remote_caller();
  kit::pcboard_sys_state.graphics_mode = (choices & 1) != 0;
  kit::savestr(kit::pcboard_dat.sysop_name, value);
  kit::pcboard_sys_state.first_name = value;
  if ((choices & 4) != 0) {
    kit::output.line_counter = 0;
    kit::user_state.user_record[kit::user_field::page_length] = 5;
    line.feed(std::string(32, '\r'));
  } else {
    kit::output.line_counter = -30000;
  }
  fuzz::returns([&] {
    if ((choices & 2) != 0)
      kit::display_file_as_lines("acdata.a");
    else
      kit::display_file("acdata.a");
  });
  test::caller_received(line);
  return 0;
}
