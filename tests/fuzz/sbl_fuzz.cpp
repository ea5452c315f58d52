// Synchronet's BBS list: any bytes as the JSON, then the bulletin checked
// and indexed.
#include "indexer/import_sbl.h"
#include "tests/fuzz/import_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_folder();
  indexer::import_start();
  indexer::import_messages = nullptr;
  try {
    indexer::import_sbl_text(fuzz::text(data, size), "list");
  } catch (const indexer::ImportError&) {
    // What was read before the fault is still written.
  }
  fuzz::check_import_output();
  return 0;
}
