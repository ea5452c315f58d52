// What an import must give whatever the list: a bulletin of whole CR LF
// lines of at most 79 characters, ending in a line that is no entry, that
// ringindex indexes into one record per board taken (and one for the
// international section's heading), every North American board under its
// own code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "indexer/import_bulletin.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/indexer/index_run.h"
#include "tests/support/test_machine.h"

namespace fuzz {

inline void check_import_output() {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  const bool written = indexer::import_write(out, "list");
  std::fclose(out);
  const std::string bulletin(bytes, size);
  std::free(bytes);
  FUZZ_CHECK(written, "the bulletin was not written");
  const indexer::ImportCounts counts = indexer::import_counts;
  indexer::import_reset();

  FUZZ_CHECK(bulletin.ends_with("*** End of Directory ***\r\n"), "the bulletin does not end whole");
  std::size_t start = 0;
  while (start < bulletin.size()) {
    const std::size_t end = bulletin.find("\r\n", start);
    FUZZ_CHECK(end != std::string::npos, "a line without CR LF");
    FUZZ_CHECK(end - start <= 79, "a line longer than 79");
    for (std::size_t i = start; i < end; ++i) {
      const auto b = static_cast<unsigned char>(bulletin[i]);
      FUZZ_CHECK(b >= 0x20 && b != 0x7F, "a control byte in the bulletin");
    }
    start = end + 2;
  }

  test::write_file("b.blt", bulletin);
  indexer_test::IndexRun run = indexer_test::run_here("b.blt\nout.dat\n", false, indexer::BulletinCharset::cp437);
  if (counts.boards == 0) {
    FUZZ_CHECK(run.exit_code == 1, "a bulletin without boards was indexed");
    return;
  }
  FUZZ_CHECK(run.exit_code == 0, "ringindex failed on the import: exit " + std::to_string(run.exit_code));
  const auto records = indexer_test::read_records("out.dat");
  const std::int64_t expected = counts.boards + (counts.international > 0 ? 1 : 0);
  FUZZ_CHECK(static_cast<std::int64_t>(records.size()) == expected,
             std::to_string(records.size()) + " records for " + std::to_string(expected));
  std::int64_t international = 0;
  for (const auto& r : records) {
    if (r.area_code == "000") {
      ++international;
    } else {
      FUZZ_CHECK(r.line_1.size() >= 5 && r.line_1.substr(1, 3) == r.area_code, "a board under another code");
    }
  }
  FUZZ_CHECK(international == (counts.international > 0 ? counts.international + 1 : 0),
             "international boards miscounted");
}

}  // namespace fuzz
