// The area-code lookup: the index in memory, the listing a page at a time, the
// summary screens and the help screen.
#include "application/lookup.h"

#include <filesystem>
#include <string>

#include "application/connect.h"
#include "application/door_flow.h"
#include "application/find.h"
#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/display_file.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/fatal.h"
#include "doorkit/timing/time_limits.h"
#include "listing/dos_error.h"
#include "listing/record_file.h"
#include "listing/records.h"
#include "platform/dos_file.h"

namespace app {

Lookup lookup;

namespace {

// Records shown before the More prompt.
constexpr std::int16_t kPageRecords = 7;

// A failed open or read of the door's data files is a run-time error: the
// door ends through its exit trap, naming the file and what is wrong with it.
[[noreturn]] void file_error(int code, std::string_view name, std::string_view reason = {}) {
  kit::fatal_names_file(name, reason.empty() ? kit::error_reason(code) : std::string(reason));
  throw kit::RunError{code, std::string(name)};
}

// Why an index without a single entry is refused.
std::string no_entry_reason(const std::string& path) {
  std::error_code failed;
  auto size = std::filesystem::file_size(path, failed);
  if (failed || size == 0) return "is empty: no index entry";
  return "only " + std::to_string(size) + " bytes: an index entry is " + std::to_string(listing::index_entry_size);
}

// The host path of a DOS name; a name with no host path fails as its open
// would have.
std::string host_path(std::string_view dos_name) {
  int error = 0;
  std::string path = platform::host_path_of(dos_name, &error);
  if (path.empty()) file_error(error != 0 ? error : listing::error_file_not_found, dos_name);
  return path;
}

// The next record of the group, false at the end of the file or of the group.
bool next_in_group(listing::RecordFile& file, std::string_view key, listing::ListingRecord& record) {
  listing::ListingBytes bytes;
  if (!next_listed(file, bytes)) return false;
  record = listing::decode_listing_record(bytes);
  return record.area_code == key;
}

// Shows the group that starts at `first_record`, seven boards a page.
void show_group(std::int16_t first_record, std::string_view key) {
  listing::RecordFile file;
  open_listing(file);
  page_start();
  // A position that does not belong to the file (negative, or past its end)
  // shows the heading alone.
  bool positioned = first_record >= 0 && listing::seek_record(file, first_record) == 0;

  ListingPage page;
  listing::ListingRecord record;
  // A caller marked as leaving sees no more of the group.
  while (positioned && !kit::time_limits.logoff_pending && next_in_group(file, key, record)) {
    show_record(record);
    if (!board_shown(page)) return;
  }
  listing::close_record_file(file);
  kit::press_enter();
}

}  // namespace

void open_listing(listing::RecordFile& file) {
  int error = listing::open_listing_file(file, host_path(door_flow.listing_file_name));
  if (error != 0) file_error(error, file.path);
}

bool next_listed(listing::RecordFile& file, listing::ListingBytes& bytes) {
  if (listing::read_listing_bytes(file, bytes)) return true;
  if (file.error != 0) file_error(file.error, file.path);
  return false;
}

void page_start() {
  kit::clear_screen();
  kit::display_line(kit::colour_white() + centre_text(door_flow.listing_heading, kCentreWidth));
}

void show_record(const listing::ListingRecord& record, const std::string& mark) {
  if (mark.empty())
    kit::display_line(kit::colour_red() + std::string(79, '-'));
  else
    kit::display_line(kit::colour_red() + "--- " + kit::colour_green() + mark + " " + kit::colour_red() +
                      std::string(79 - 5 - mark.size(), '-'));
  kit::display_line(kit::colour_cyan() + record.line_1);
  kit::display_line(kit::colour_cyan() + record.line_2);
}

bool board_shown(ListingPage& page) {
  if (!page.non_stop) ++page.count;
  if (page.count < kPageRecords) return true;
  kit::show_time_left(true);
  kit::display_text("More: (Enter), (Y)es, (N)o, (NS)Non-stop?  ");
  kit::input_line();
  kit::next_command();
  if (kit::line_input.input_text == "N") return false;
  if (kit::line_input.input_text == "NS") page.non_stop = true;
  page.count = 0;
  page_start();
  return true;
}

void load_index() {
  for (auto& entry : lookup.index_table) entry = IndexEntry{};
  listing::RecordFile file;
  int error = listing::open_index_file(file, host_path(listing::index_file_name));
  if (error != 0) file_error(error, file.path);
  // The first entry is read unchecked: an index without one is a read past
  // the end. Entries past the table are never searched and not kept.
  listing::IndexEntry entry;
  for (int i = 0; i < kIndexEntries; ++i) {
    if (!listing::read_index_entry(file, entry)) {
      if (file.error != 0) file_error(file.error, file.path);
      if (i == 0) file_error(listing::error_disk_read, file.path, no_entry_reason(file.path));
      break;
    }
    lookup.index_table[i].area_code = entry.area_code;
    lookup.index_table[i].first_record = entry.first_record;
  }
  listing::close_record_file(file);
}

void check_listing_file() {
  listing::RecordFile file;
  if (door_flow.listing_file_name.empty())
    file_error(listing::error_file_not_found, kit::environment.config_file_name,
               "line 6, the listing file's name, is empty");
  int error = listing::open_listing_file(file, host_path(door_flow.listing_file_name));
  if (error != 0) file_error(error, file.path);
  // One read: a folder, say, opens but cannot be read.
  listing::ListingRecord record;
  if (!listing::read_listing_record(file, record) && file.error != 0)
    file_error(file.error, file.path, std::filesystem::is_directory(file.path) ? "is a folder" : "");
  listing::close_record_file(file);
}

void area_code_lookup() {
  if (kit::line_input.input_text == "I") kit::line_input.input_text = listing::international_area_code;
  if (!(kit::line_input.input_text == listing::international_area_code)) {
    kit::clear_screen();
    kit::position_cursor(10, 10);
    kit::display_text(kit::colour_green() + "Enter area code to search for ");
    kit::input_line();
    kit::next_command();
  }
  if (kit::line_input.input_text.empty()) return;
  kit::ShortString<255> key = kit::line_input.input_text;

  for (int i = 0; i < kIndexEntries; ++i) {
    if (i > 0 && kit::time_limits.logoff_pending) return;
    if (lookup.index_table[i].area_code == key.view()) {
      show_group(lookup.index_table[i].first_record, key);
      return;
    }
  }
}

void area_code_display() {
  for (;;) {
    kit::clear_screen();
    title_screen();
    kit::new_line();
    kit::new_line();
    kit::display_line(kit::colour_yellow() + centre_text("Area Code Display", kCentreWidth));
    menu_choice(kit::colour_green, "A", " for alpha listing");
    menu_choice(kit::colour_green, "N", " for numeric listing");
    kit::new_line();
    menu_choice(kit::colour_red, "Q", " to return to main menu");
    std::string prompt = kit::colour_cyan();
    prompt.append(kIndent).append("Enter your Choice ");
    kit::display_text(prompt);
    kit::input_line();
    kit::next_command();

    if (kit::line_input.input_text == "A") {
      kit::clear_screen();
      kit::display_file("acdata.a");
      kit::press_enter();
    } else if (kit::line_input.input_text == "N") {
      kit::clear_screen();
      kit::display_file("acdata.n");
      kit::press_enter();
    }
    if (kit::line_input.input_text == "Q" || kit::time_limits.logoff_pending) return;
  }
}

namespace {

// The help screen of the choices the menu offers: F and C have their own
// (qv01helf.p, qv01helc.p, both qv01hefc.p). A board with none for its
// choices (a sysop's own help screen from before) shows qv01hel.p.
std::string_view help_file() {
  std::string_view name = find_state.find_on && connect_state.connect_on ? "qv01hefc.p"
                          : find_state.find_on                           ? "qv01helf.p"
                          : connect_state.connect_on                     ? "qv01helc.p"
                                                                         : "qv01hel.p";
  return kit::display_file_exists(name) ? name : "qv01hel.p";
}

}  // namespace

void show_help() {
  kit::clear_screen();
  kit::display_file(help_file());
  kit::press_enter();
}

void lookup_reset() { lookup = {}; }

}  // namespace app
