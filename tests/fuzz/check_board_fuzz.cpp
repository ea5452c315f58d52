// What a board sends ringindex --check: the terminal's answers the same
// however the bytes are split into reads, each a well-formed report inside
// 80x25; the first screen kept in the results file reads back byte for
// byte; and the same bytes as a results file (after its heading) read as
// one or as none, every entry read again whole.
#include <string>

#include "indexer/check_terminal.h"
#include "listing/check_results.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_machine.h"

namespace {

std::string answers_of(const std::string& bytes, std::size_t chunk) {
  indexer::CheckTerminal terminal;
  std::string answers;
  if (chunk == 0) chunk = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk)
    indexer::check_terminal_input(terminal, std::string_view(bytes).substr(at, chunk), answers);
  FUZZ_CHECK(terminal.row >= 1 && terminal.row <= indexer::kCheckRows, "the cursor left the rows");
  FUZZ_CHECK(terminal.column >= 1 && terminal.column <= indexer::kCheckColumns, "the cursor left the columns");
  return answers;
}

// ESC [ 0 n, or ESC [ ROW ; COLUMN R inside the screen.
void check_answers(const std::string& answers) {
  std::size_t at = 0;
  while (at < answers.size()) {
    FUZZ_CHECK(answers.compare(at, 2, "\x1b[") == 0, "an answer not a sequence");
    at += 2;
    if (answers.compare(at, 2, "0n") == 0) {
      at += 2;
      continue;
    }
    int row = 0;
    int column = 0;
    while (at < answers.size() && answers[at] >= '0' && answers[at] <= '9') row = row * 10 + (answers[at++] - '0');
    FUZZ_CHECK(at < answers.size() && answers[at] == ';', "a report without its ;");
    ++at;
    while (at < answers.size() && answers[at] >= '0' && answers[at] <= '9')
      column = column * 10 + (answers[at++] - '0');
    FUZZ_CHECK(at < answers.size() && answers[at] == 'R', "a report without its R");
    ++at;
    FUZZ_CHECK(row >= 1 && row <= 25 && column >= 1 && column <= 80, "a report outside 80x25");
  }
}

}  // namespace

// Input: a byte choosing the read size of the split run, then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::enter_scratch_folder();
  const std::string bytes = fuzz::text(data + 1, size - 1);
  const std::string whole = answers_of(bytes, 0);
  FUZZ_CHECK(answers_of(bytes, 1) == whole, "the answers depend on the reads");
  FUZZ_CHECK(answers_of(bytes, data[0] % 13 + 2) == whole, "the answers depend on the reads");
  check_answers(whole);

  listing::CheckResult result;
  result.host = "127.0.0.2";
  result.port = 23;
  result.answered = true;
  result.preview = bytes.substr(0, listing::preview_limit);
  const std::string line = listing::check_result_line(result);
  listing::CheckResult back;
  FUZZ_CHECK(listing::read_check_result_line(std::string_view(line).substr(0, line.size() - 1), back, true),
             "a written line does not read");
  FUZZ_CHECK(back.preview == result.preview, "the preview does not read back");

  test::write_file("board.chk", std::string(listing::check_results_heading) + "\n" + bytes);
  listing::CheckResults results;
  if (listing::read_check_results("board.chk", results)) {
    for (const auto& [key, entry] : results.entries) {
      listing::CheckResult again;
      FUZZ_CHECK(listing::read_check_result_at("board.chk", entry, again), "an entry does not read again");
      FUZZ_CHECK(listing::check_key(again.host, again.port) == key, "an entry read again is another");
    }
  }
  return 0;
}
