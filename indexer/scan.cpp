#include "indexer/scan.h"

#include <string>
#include <unordered_map>

#include "indexer/addresses.h"
#include "indexer/files.h"
#include "indexer/line_scan.h"
#include "indexer/message_text.h"
#include "indexer/run_error.h"
#include "indexer/screen.h"
#include "listing/records.h"

namespace indexer {

namespace {

// Looked for only in lines that hold a '*', which is rare.
static_assert(international_marker.find('*') != std::string_view::npos);
bool has_marker(std::string_view line, const LineMarks& marks) {
  return marks.star && line.find(international_marker) != std::string_view::npos;
}

// Area codes are compared a character at a time: a call of the library's
// compare costs more than three characters here.
bool same_area_code(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Every area code met, by its bytes, with whether it was seen again.
std::unordered_map<std::uint32_t, bool> codes_met;

std::uint32_t code_key(const AreaCode& code) {
  std::uint32_t key = static_cast<std::uint32_t>(code.size()) << 24;
  for (std::size_t i = 0; i < code.size(); ++i) {
    key |= static_cast<std::uint32_t>(static_cast<unsigned char>(code.view()[i])) << (8 * i);
  }
  return key;
}

// area_code_count is the number of the group being started, from 0.
void note_group() {
  auto [met, first] = codes_met.try_emplace(code_key(current_area_code), false);
  if (first) {
    if (area_code_count >= listing::door_index_entries) {
      unreachable_codes.push_back(current_area_code);
    }
  } else if (!met->second) {
    met->second = true;
    repeated_codes.push_back({current_area_code, bulletin_line_number});
  }
}

bool has_bracket_shape(std::string_view line) { return line.size() >= 5 && line[0] == '(' && line[4] == ')'; }

// Out of line: a group starts at one board in a hundred or so, and its
// calls would otherwise make every board's entry set up their frame.
[[gnu::noinline]] void start_group() {
  if (next_position > listing::max_first_record) {
    throw RunError{error_position_overflow, std::string(listing::index_file_name),
                   "too many boards: area code " + shown_text(current_area_code.view()) + " would start at record " +
                       std::to_string(next_position) + ", past the last position ac.idx can hold (" +
                       std::to_string(listing::max_first_record) + ")"};
  }
  write_index({current_area_code.str(), static_cast<std::int16_t>(next_position)});
  note_group();
  screen_write(shown_text(current_area_code.view()));
  screen_write("   ");
  ++area_code_count;
  ++column_count;
  if (column_count >= codes_per_row) {
    column_count = 0;
    screen_new_line();
  }
  previous_area_code = current_area_code;
}

}  // namespace

void take_entry() {
  // The reader keeps this line while the next is read.
  std::string_view entry_line = current_line;
  // The last line of the file has no second line and is never an entry.
  if (bulletin_at_end()) return;
  std::string_view code = entry_line.substr(entry_line.empty() ? 0 : 1, 3);
  if (!other_code_seen) {
    if (code == leading_area_code) return;
    other_code_seen = true;  // whether or not the code is about to become "000"
  }
  if (international) code = listing::international_area_code;
  // Within a group the code is the group's, so it is kept only when it changes.
  if (!same_area_code(code, previous_area_code)) {
    current_area_code = code;
    start_group();
  }
  current_line = bulletin_next_line();
  write_listing(code, entry_line, current_line);
  // A cut line may name its address past what was kept of it.
  if (may_name_address(entry_line.data()) || may_name_address(current_line.data()) ||
      bulletin_line_cut(bulletin_line_number - 1) || bulletin_line_cut(bulletin_line_number)) {
    addresses_note(entry_line, current_line, bulletin_line_number, next_position);
  }
  ++next_position;
  ++record_count;
}

void scan_bulletin() {
  while (!bulletin_at_end()) {
    current_line = bulletin_next_line();
    LineMarks marks = line_marks(current_line.data(), current_line.size());
    if (marks.separator) continue;
    if (!international && has_marker(current_line, marks)) international = true;
    // In the international section every line is a first line, and an
    // entry's second line is looked at again below.
    if (international) take_entry();
    if (has_bracket_shape(current_line)) take_entry();
  }
}

void scan_reset() {
  current_line = {};
  current_area_code.clear();
  previous_area_code.clear();
  international = false;
  other_code_seen = false;
  next_position = 0;
  record_count = 0;
  area_code_count = 0;
  column_count = 0;
  codes_met.clear();
  repeated_codes.clear();
  unreachable_codes.clear();
}

}  // namespace indexer
