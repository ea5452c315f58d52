// The SyncTERM export: any bytes as the listing file, then the directory
// read back as an INI file: each section named once, with its three keys,
// and none for a refused host.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "codepage/cp437.h"
#include "indexer/export_syncterm.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_folder();
  test::write_file("list.dat", fuzz::text(data, size));
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&bytes, &length);
  std::string why;
  long boards = 0;
  const bool done = indexer::export_syncterm("list.dat", out, why, boards);
  // The stream's buffer and length are only settled by a flush or close, so this comes before the
  // copy; the buffer is then ours to free.
  std::fclose(out);
  const std::string text(bytes, length);
  std::free(bytes);
  FUZZ_CHECK(done, "the export failed: " + why);

  std::set<std::string> names;
  long sections = 0;
  // Starts at 3 so that the first heading passes the check on the section before it, and so that
  // an export without sections passes the last check.
  int keys = 3;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    FUZZ_CHECK(end != std::string::npos, "a line without its end");
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    for (char c : line) FUZZ_CHECK(c == '\t' || static_cast<unsigned char>(c) >= 0x20, "a control byte");
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      FUZZ_CHECK(keys == 3, "a section without its three keys");
      // The first closing bracket must be the last character: in [A]B] it is at 2 while the line
      // ends at 4.
      FUZZ_CHECK(line.back() == ']' && line.find(']') == line.size() - 1, "a section name with a bracket");
      // Names are compared in lower case, so [Den] and [DEN] count as the same section.
      std::string folded;
      for (char c : line) folded += codepage::ascii_lower(c);
      FUZZ_CHECK(names.insert(folded).second, "a section named twice: " + line);
      ++sections;
      keys = 0;
      continue;
    }
    FUZZ_CHECK(line[0] == '\t' && line.find('=') != std::string::npos, "a line that is no key");
    if (line.starts_with("\tConnectionType=")) {
      FUZZ_CHECK(line == "\tConnectionType=Telnet", "not telnet");
      ++keys;
    } else if (line.starts_with("\tAddress=")) {
      // 9 is the length of the tab, "Address" and the equals sign.
      FUZZ_CHECK(indexer::syncterm_refused_host(line.substr(9)).empty(), "a refused host: " + line);
      ++keys;
    } else if (line.starts_with("\tPort=")) {
      // Skips the six characters up to the equals sign; a value without digits gives 0 and fails
      // the range check.
      const long port = std::strtol(line.c_str() + 6, nullptr, 10);
      FUZZ_CHECK(port >= 1 && port <= 65535, "a port out of range");
      ++keys;
    }
  }
  // No heading follows the last section, so its keys are checked here.
  FUZZ_CHECK(keys == 3, "the last section without its three keys");
  FUZZ_CHECK(sections == boards, "sections miscounted");
  return 0;
}
