// A nodelist: any bytes as the file (the first byte, when it is a digit 1 to
// 4, the zone asked for), read as a stream, then the bulletin checked and
// indexed.
#include "indexer/import_nodelist.h"
#include "tests/fuzz/import_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_folder();
  std::int64_t zone = 0;
  if (size > 0 && data[0] >= '1' && data[0] <= '4') {
    zone = data[0] - '0';
    ++data;
    --size;
  }
  test::write_file("n.lst", fuzz::text(data, size));
  indexer::import_start();
  indexer::import_messages = nullptr;
  try {
    indexer::import_nodelist("n.lst", zone);
  } catch (const indexer::ImportError&) {
  }
  fuzz::check_import_output();
  return 0;
}
