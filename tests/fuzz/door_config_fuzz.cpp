// The door's configuration file: the serial method from line 1, the heading
// and the listing file's name, then the international boards listed to a
// caller under that heading.
#include <string>

#include "application/door_flow.h"
#include "application/lookup.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/host/door.h"
#include "doorkit/support/environment.h"
#include "listing/records.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/remote_caller.h"
#include "tests/support/test_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::fresh_machine();
  const char* argv[] = {"ringdoor", "door.cnf", "."};
  kit::init_environment(3, argv);
  test::write_file("door.cnf", fuzz::text(data, size));
  // One international board, in the file the configuration usually names.
  const auto record = listing::encode_listing_record({"000", "Sydney Board", "+61 2 555 0100"});
  const auto entry = listing::encode_index_entry({"000", 0});
  test::write_file("ringvale.txt", std::string(record.begin(), record.end()));
  test::write_file("ac.idx", std::string(entry.begin(), entry.end()));

  machine::TestLine& line = test::connect_remote_caller();
  if (!fuzz::returns(kit::read_kit_config)) return 0;
  if (!fuzz::returns(app::read_configuration)) return 0;
  fuzz::returns(app::load_index);
  line.feed("\r\r\r");
  kit::line_input.input_text = "I";
  // A listing file that cannot be opened ends the run through the exit trap.
  fuzz::returns(app::area_code_lookup);
  return 0;
}
