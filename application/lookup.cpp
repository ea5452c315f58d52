// Stub: replaced by the area-code lookup.
#include "application/lookup.h"

namespace app {
IndexEntry index_table[kIndexEntries];
void load_index() {}
void area_code_lookup() {}
void area_code_display() {}
void show_help() {}
void lookup_reset() {}
}  // namespace app
