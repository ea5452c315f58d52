// Finding a board by name or place. The listing file is read straight
// through, a buffer at a time, so every group and every run of a code is
// looked at and the file is never held whole; a record is decoded only when
// it matches.
#include "application/find.h"

#include <cstdint>
#include <span>
#include <string>

#include "application/check_marks.h"
#include "application/lookup.h"
#include "codepage/cp437.h"
#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/support/helpers.h"
#include "doorkit/timing/time_limits.h"
#include "listing/address_file.h"
#include "listing/record_file.h"
#include "listing/records.h"

namespace app {

Find find_state;

// The caller's text comes upper-cased as the line input leaves it (a to z
// only), and is folded further with the PC's accented capitals (find_text);
// the board's line is folded the same way before the search. `line` lies in
// a whole record, right after its length byte: that byte and the field's 79
// characters make 80 bytes, a count the compiler folds 16 bytes a step,
// where a loop to the line's own length goes byte by byte. The accented
// letters, past ASCII, are folded only in the rare line that has a byte
// there, so that most lines keep the fast fold.
bool find_holds(std::span<const std::uint8_t> line, std::string_view text) {
  if (text.size() > line.size()) return false;
  const std::uint8_t* field = line.data() - 1;
  char folded[listing::line_capacity + 1];
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < sizeof folded; ++i) {
    std::uint8_t c = field[i];
    any |= c;
    folded[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  if ((any & 0x80) != 0) {
    for (std::size_t i = 1; i < sizeof folded; ++i) {
      folded[i] = static_cast<char>(codepage::cp437_upper(field[i]));
    }
  }
  return std::string_view(folded + 1, line.size()).find(text) != std::string_view::npos;
}

// The caller's text folded as holds folds a line.
std::string find_text(std::string_view typed) {
  std::string text(typed);
  for (char& c : text) c = static_cast<char>(codepage::cp437_upper(static_cast<std::uint8_t>(c)));
  return text;
}

namespace {

std::string count_line(std::int32_t found, std::string_view text) {
  std::string what(text);
  if (found == 0) return "No board found for " + what;
  return kit::long_text(found) + (found == 1 ? " board found for " : " boards found for ") + what;
}

}  // namespace

bool ask_find_text(std::string& shown, std::string& text) {
  kit::clear_screen();
  kit::position_cursor(10, 10);
  kit::display_text(kit::colour_green() + "Enter a name or place to find ");
  kit::input_line();
  if (kit::time_limits.logoff_pending) return false;
  shown = kit::trimmed(kit::line_input.command_line.view());
  if (shown.empty()) return false;
  text = find_text(shown);
  return true;
}

void find_board() {
  std::string shown;
  std::string text;
  if (!ask_find_text(shown, text)) return;

  listing::RecordFile file;
  open_listing(file);
  // The check's marks, when there are results: each board's address as C
  // finds it.
  CheckMarks marks;
  load_check_marks(file.path, marks);
  listing::AddressFile address_file;
  const bool has_address_file = marks.present && listing::own_address_file(file.path, address_file);
  page_start();
  ListingPage page;
  std::int32_t found = 0;
  listing::ListingBytes bytes;
  for (std::int64_t position = 0;; ++position) {
    if (kit::time_limits.logoff_pending) return;
    if (!next_listed(file, bytes)) break;
    listing::ListingLines lines = listing::listing_lines(bytes);
    if (!find_holds(lines.line_1, text) && !find_holds(lines.line_2, text)) continue;
    ++found;
    const listing::ListingRecord record = listing::decode_listing_record(bytes);
    listing::TelnetAddress address;
    const bool marked = marks.present && listing::record_address(
                                             record, position, has_address_file ? &address_file : nullptr, address);
    show_record(record, marked ? check_mark(marks, address) : std::string());
    if (!board_shown(page)) return;
  }
  listing::close_record_file(file);
  kit::display_line(kit::colour_green() + count_line(found, text));
  kit::press_enter();
}

void find_reset() { find_state = {}; }

}  // namespace app
