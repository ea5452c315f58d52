// DOOR.SYS, the 31- and 52-line forms, as the door reads it.
#include "tests/fuzz/drop_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_drop_file(kit::DropKind::door_sys, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
