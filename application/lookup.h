// Area-code lookup and the listing display, the summaries and the help.
#pragma once

#include <cstdint>

#include "doorkit/support/helpers.h"
#include "listing/record_file.h"
#include "listing/records.h"

namespace app {

struct IndexEntry {
  kit::ShortString<3> area_code;
  std::int16_t first_record = 0;
};
constexpr int kIndexEntries = 500;
// The index read from the index file, with its start values.
struct Lookup {
  IndexEntry index_table[kIndexEntries];
};
extern Lookup lookup;

// One listing display's place in its page.
struct ListingPage {
  bool non_stop = false;   // NS answered: no more More prompts
  std::int16_t count = 0;  // boards shown on this page
};

// The listing record file opened for reading; a failure ends the run.
void open_listing(listing::RecordFile& file);
// The next record's bytes, false at the end of the file; a failed read ends
// the run.
bool next_listed(listing::RecordFile& file, listing::ListingBytes& bytes);
// A cleared screen and the heading: the top of every page of a listing.
void page_start();
// A board: the red dashes and its two lines in cyan.
void show_record(const listing::ListingRecord& record, const std::string& mark = {});
// Counts a board just shown; after the seventh of a page, the More prompt and
// a new page. False when the caller answered N: the display ends at once.
bool board_shown(ListingPage& page);

void load_index();
// At start-up, before the menu: a listing file that cannot be opened ends the
// door now rather than at the caller's first lookup.
void check_listing_file();
void area_code_lookup();
void area_code_display();
void show_help();

void lookup_reset();

}  // namespace app
