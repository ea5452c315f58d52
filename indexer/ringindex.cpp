#include "indexer/ringindex.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "indexer/bulletin.h"
#include "indexer/console.h"
#include "indexer/files.h"
#include "indexer/prompts.h"
#include "indexer/run_error.h"
#include "indexer/scan.h"

namespace indexer {

namespace {

void show_banner() {
  console_set_colour(colour_light_red);
  console_write("Building Area Code Index........");
  console_new_line();
  console_new_line();
  console_set_colour(colour_yellow);
}

// Right-aligned in 6 columns; a larger count takes the room it needs.
std::string count_text(std::int64_t count) {
  char text[24];
  std::snprintf(text, sizeof text, "%6" PRId64, count);
  return text;
}

void show_totals() {
  console_new_line();
  console_set_colour(colour_white);
  console_new_line();
  console_new_line();
  console_write("Total number of Area codes processed  " + count_text(area_code_count));
  console_new_line();
  console_new_line();
  console_set_colour(colour_cyan);
  console_write("Total number of PCBoard Bulletin Board records processed  " +
                count_text(record_count));
  console_new_line();
  console_set_colour(colour_white);
}

void report(const RunError& error) {
  console_end_line();
  console_finish();
  std::string text = run_error_text(error) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int ringindex_run() {
  try {
    ask_file_names();
    open_files(blt_file_name, listing_file_name);
    show_banner();
    scan_bulletin();
    show_totals();
    close_files();
  } catch (const RunError& error) {
    // What was written before the failure stays in the files.
    abandon_files();
    report(error);
    return error.code;
  }
  console_finish();
  return 0;
}

void ringindex_reset() {
  console_reset();
  bulletin_reset();
  prompts_reset();
  files_reset();
  scan_reset();
}

}  // namespace indexer
