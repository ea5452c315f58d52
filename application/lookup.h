// Area-code lookup and the listing display, the summaries and the help.
#pragma once

#include <cstdint>

#include "machine/short_string.h"

namespace app {

struct IndexEntry {
  machine::ShortString<3> area_code;
  std::int16_t first_record = 0;
};
constexpr int kIndexEntries = 500;
extern IndexEntry index_table[kIndexEntries];

void load_index();
// At start-up, before the menu: a listing file that cannot be opened ends the
// door now rather than at the caller's first lookup.
void check_listing_file();
void area_code_lookup();
void area_code_display();
void show_help();

void lookup_reset();

}  // namespace app
