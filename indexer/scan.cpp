#include "indexer/scan.h"

#include <string>

#include "indexer/console.h"
#include "indexer/files.h"
#include "indexer/run_error.h"
#include "listing/records.h"

namespace indexer {

namespace {

// Whether the line holds "-----". Any run of five dashes covers one of every
// fifth position, so only those are looked at until a dash turns up: most
// lines hold a dash or two (in a telephone number) and no such run.
bool has_separator(std::string_view line) {
  constexpr std::size_t run = separator_mark.size();
  for (std::size_t i = run - 1; i < line.size(); i += run) {
    if (line[i] != '-') continue;
    std::size_t first = i;
    while (first > 0 && line[first - 1] == '-') --first;
    std::size_t end = i + 1;
    while (end < line.size() && line[end] == '-') ++end;
    if (end - first >= run) return true;
  }
  return false;
}

bool has_bracket_shape(std::string_view line) {
  return line.size() >= 5 && line[0] == '(' && line[4] == ')';
}

void start_group() {
  if (next_position > listing::max_first_record) {
    throw RunError{error_position_overflow, std::string(listing::index_file_name),
                   "too many boards: area code " + current_area_code.str() +
                       " would start at record " + std::to_string(next_position) +
                       ", past the last position ac.idx can hold (" +
                       std::to_string(listing::max_first_record) + ")"};
  }
  write_index({current_area_code.str(), static_cast<std::int16_t>(next_position)});
  console_write(current_area_code.view());
  console_write("   ");
  ++area_code_count;
  ++column_count;
  if (column_count >= codes_per_row) {
    column_count = 0;
    console_new_line();
  }
  previous_area_code = current_area_code;
}

}  // namespace

void take_entry() {
  // The last line of the file has no second line and is never an entry.
  if (bulletin_at_end()) return;
  std::string_view line = current_line.view();
  current_area_code = line.substr(line.empty() ? 0 : 1, 3);
  if (!other_code_seen && current_area_code == leading_area_code) return;
  if (international) current_area_code = listing::international_area_code;
  if (current_area_code != leading_area_code) other_code_seen = true;
  if (current_area_code != previous_area_code) start_group();
  BulletinLine line_1 = current_line;
  bulletin_read_line(current_line);
  write_listing(current_area_code, line_1, current_line);
  ++next_position;
  ++record_count;
}

void scan_bulletin() {
  while (!bulletin_at_end()) {
    bulletin_read_line(current_line);
    std::string_view line = current_line.view();
    if (has_separator(line)) continue;
    if (!international && line.find(international_marker) != std::string_view::npos) {
      international = true;
    }
    // In the international section every line is a first line, and an
    // entry's second line is looked at again below.
    if (international) take_entry();
    if (has_bracket_shape(current_line.view())) take_entry();
  }
}

void scan_reset() {
  current_line.clear();
  current_area_code.clear();
  previous_area_code.clear();
  international = false;
  other_code_seen = false;
  next_position = 0;
  record_count = 0;
  area_code_count = 0;
  column_count = 0;
}

}  // namespace indexer
