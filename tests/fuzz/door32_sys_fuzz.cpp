// DOOR32.SYS as the door reads it.
#include "tests/fuzz/drop_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_drop_file(kit::DropKind::door32, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
