// Zelcolor: the colour table loaded, then every colour sent to a caller in
// turn; what the caller gets is the table's texts, and the local screen's
// driver takes them too.
#include <string>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/output.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::fresh_machine();
  test::write_file("Zelcolor", fuzz::text(data, size));
  machine::TestLine& line = test::connect_remote_caller();
  if (!fuzz::returns([] { kit::load_colour_file("Zelcolor"); })) return 0;
  test::caller_received(line);
  fuzz::returns([] {
    kit::display_in_red("red ");
    kit::display_in_green("green ");
    kit::display_in_yellow("yellow ");
    kit::display_in_magenta("magenta ");
    kit::display_in_cyan("cyan ");
    kit::display_in_white("white");
    kit::reset_colour();
    kit::new_line();
  });
  const std::string sent = test::caller_received(line);
  FUZZ_CHECK(sent.find("magenta ") != std::string::npos, "caller text lost among the colours");
  return 0;
}
