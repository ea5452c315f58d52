// lookup_bench [REPETITIONS]: one lookup of a 20-board area code, from the
// caller's Enter to the first More prompt, on the test machine. Reports its
// CPU time against a baseline run alongside (reading the same seven records
// and sending their bare text to the line), and the bytes of that first page
// against the bytes of its text alone: the difference is the colour
// sequences, one per change of colour.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

#include "application/door_flow.h"
#include "application/lookup.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/console/line_input.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "listing/record_file.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/serial.h"
#include "tests/support/remote_caller.h"

namespace {

constexpr int kBoards = 20;
const std::string kMore = "More: (Enter), (Y)es, (N)o, (NS)Non-stop?  ";

std::string board_line(int n, int half) {
  return half == 1 ? "(212) 555-" + std::to_string(1000 + n) + "  Manhattan Board " + std::to_string(n) +
                         "        New York, NY      2400       PCBoard"
                   : "      Sysop: Sysop " + std::to_string(n) + "      24 hrs, 2 lines  Files and echoes";
}

void write_listing() {
  listing::RecordFile records;
  listing::RecordFile index;
  if (listing::create_listing_file(records, "ringvale.txt") != 0 || listing::create_index_file(index, "ac.idx") != 0) {
    std::perror("lookup_bench: listing files");
    std::exit(1);
  }
  listing::write_listing_record(records, {"201", board_line(0, 1), board_line(0, 2)});
  listing::write_index_entry(index, {"201", 0});
  listing::write_index_entry(index, {"212", 1});
  for (int n = 1; n <= kBoards; ++n) listing::write_listing_record(records, {"212", board_line(n, 1), board_line(n, 2)});
  listing::close_record_file(records);
  listing::close_record_file(index);
}

// The text without its escape sequences, counting the colour (SGR) ones and
// the others (screen clear) apart.
std::string without_escapes(const std::string& bytes, int& colours, int& others) {
  std::string text;
  colours = others = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
      if (i < bytes.size() && bytes[i] == 'm') ++colours;
      else ++others;
      continue;
    }
    text += bytes[i];
  }
  return text;
}

double seconds(std::clock_t from, std::clock_t to) { return static_cast<double>(to - from) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (repetitions < 1) repetitions = 1;
  char folder[] = "/tmp/ringvale-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) {
    std::perror("lookup_bench: work folder");
    return 1;
  }
  machine::console_install(machine::make_headless_console());
  machine::clock_use_test({2026, 12, 22, 10, 0, 0, 0});
  write_listing();
  machine::TestLine& line = test::connect_remote_caller();
  app::listing_heading = "Ringvale Directory of Bulletin Boards";
  app::listing_file_name = "ringvale.txt";
  app::load_index();

  // The lookup: the caller has typed 212 and Enter; N at the More prompt
  // ends it there.
  std::string first_page;
  std::clock_t start = std::clock();
  for (int i = 0; i < repetitions; ++i) {
    line.feed("212\rN\r");
    kit::input_text = "S";
    app::area_code_lookup();
    std::string sent = line.take_sent();
    if (i == 0) {
      std::size_t echo = sent.find("212\r\n");
      std::size_t more = sent.find(kMore);
      if (echo == std::string::npos || more == std::string::npos) {
        std::fprintf(stderr, "lookup_bench: no first page in the output\n");
        return 1;
      }
      first_page = sent.substr(echo + 5, more + kMore.size() - echo - 5);
    }
  }
  double lookup_time = seconds(start, std::clock()) / repetitions;

  // Baseline: the same seven records read and their text sent as it stands.
  start = std::clock();
  for (int i = 0; i < repetitions; ++i) {
    listing::RecordFile file;
    listing::open_listing_file(file, "ringvale.txt");
    listing::seek_record(file, 1);
    listing::ListingRecord record;
    for (int n = 0; n < 7 && listing::read_listing_record(file, record); ++n) {
      kit::com_send(record.line_1 + "\r\n");
      kit::com_send(record.line_2 + "\r\n");
    }
    line.take_sent();
  }
  double baseline_time = seconds(start, std::clock()) / repetitions;

  int colours = 0;
  int others = 0;
  std::string text = without_escapes(first_page, colours, others);
  std::printf("lookup of 20 boards, Enter to the first More prompt: %.1f us CPU (%d repetitions)\n",
              lookup_time * 1e6, repetitions);
  std::printf("baseline, read 7 records and send their text:       %.1f us CPU\n", baseline_time * 1e6);
  std::printf("ratio lookup / baseline:                            %.2f\n",
              baseline_time > 0 ? lookup_time / baseline_time : 0.0);
  // Heading white, then red and cyan for each of the seven boards, then the
  // four colour changes of the time prefix: one sequence per change.
  std::printf("first page: %zu bytes sent, %zu bytes of text; overhead %zu bytes (%.1f%%): "
              "%d colour sequences for 19 colour changes, %d other sequence(s)\n",
              first_page.size(), text.size(), first_page.size() - text.size(),
              100.0 * static_cast<double>(first_page.size() - text.size()) / static_cast<double>(first_page.size()),
              colours, others);
  std::remove("ringvale.txt");
  std::remove("ac.idx");
  if (chdir("/") == 0) rmdir(folder);
  return 0;
}
