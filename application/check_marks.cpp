// The check's results in the door: marks, hidden boards, the preview page.
#include "application/check_marks.h"

#include <algorithm>
#include <filesystem>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/helpers.h"
#include "doorkit/timing/time_limits.h"
#include "platform/ansi_page.h"
#include "platform/screen.h"

namespace app {

namespace {

constexpr std::int64_t kDaySeconds = 86400;
// PC colours (blue first) to ANSI colour numbers (red first).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const listing::CheckEntry* entry_of(const CheckMarks& marks, const listing::TelnetAddress& address) {
  if (!marks.present) return nullptr;
  auto it = marks.results.entries.find(listing::check_key(address.host, address.port));
  return it == marks.results.entries.end() ? nullptr : &it->second;
}

std::string attribute_code(std::uint8_t attr) {
  std::string code = "\x1b[0";
  if ((attr & 0x08) != 0) code += ";1";
  if ((attr & 0x80) != 0) code += ";5";
  code += ";3" + std::to_string(kPcToAnsi[attr & 7]) + ";4" + std::to_string(kPcToAnsi[(attr >> 4) & 7]) + "m";
  return code;
}

// The page as the door's own screen, down to the row above `last_row`
// (1-based), where the question goes: each row placed, trailing blanks
// left out, colours as the page has them when the caller has colour.
void show_page(const platform::AnsiPage& page, int last_row) {
  kit::clear_screen();
  int shown_attr = -1;
  for (int row = 0; row + 1 < last_row && row < platform::kPageRows; ++row) {
    int end = platform::kPageColumns;
    while (end > 0 && page.cells[row][end - 1].ch == ' ' && (page.cells[row][end - 1].attr & 0x70) == 0) --end;
    if (end == 0) continue;
    std::string text;
    for (int col = 0; col < end; ++col) {
      const platform::PageCell cell = page.cells[row][col];
      if (kit::pcboard_sys_state.graphics_mode && cell.attr != shown_attr) {
        text += attribute_code(cell.attr);
        shown_attr = cell.attr;
      }
      // A control byte's glyph would act on the caller's terminal.
      text += static_cast<char>(cell.ch < 32 || cell.ch == 127 ? ' ' : cell.ch);
    }
    kit::position_cursor(1, row + 1);
    kit::display_text(text);
  }
  kit::colours.last_colour.clear();  // the page's colours are not the kit's
  kit::position_cursor(1, last_row);
}

}  // namespace

CheckShown check_shown;

void load_check_marks(const std::string& listing_path, CheckMarks& marks) {
  marks = {};
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(listing_path, error);
  if (error) return;
  marks.path = real.string() + std::string(listing::check_results_suffix);
  marks.present = listing::read_check_results(marks.path, marks.results);
}

std::string check_mark(const CheckMarks& marks, const listing::TelnetAddress& address) {
  const listing::CheckEntry* entry = entry_of(marks, address);
  if (entry == nullptr) return {};
  const listing::CheckResult& r = entry->result;
  if (r.answered) return "answered on " + kit::date_text_at(r.tried);
  return "no answer since " + kit::date_text_at(r.down_since > 0 ? r.down_since : r.tried);
}

bool check_hidden(const CheckMarks& marks, const listing::TelnetAddress& address) {
  if (check_shown.check_hide_days <= 0) return false;
  const listing::CheckEntry* entry = entry_of(marks, address);
  if (entry == nullptr || entry->result.answered || entry->result.down_since <= 0) return false;
  return kit::clock_seconds() - entry->result.down_since >= check_shown.check_hide_days * kDaySeconds;
}

bool check_preview_agreed(const CheckMarks& marks, const std::string& name, const listing::TelnetAddress& address) {
  const listing::CheckEntry* entry = entry_of(marks, address);
  if (entry == nullptr || !entry->has_preview) return true;
  listing::CheckResult whole;
  if (!listing::read_check_result_at(marks.path, *entry, whole) || whole.preview.empty()) return true;
  // The question on the window's last row but one, so that the caller's
  // Enter does not scroll the page away.
  platform::AnsiPage page;
  platform::ansi_page(whole.preview, page);
  show_page(page, std::min<int>(platform::screen.window_bottom, platform::kPageRows) - 1);
  kit::display_text(kit::colour_yellow() + "Connect to " + name + "? (Y/n) ");
  kit::input_line();
  if (kit::time_limits.logoff_pending) return false;
  const std::string answer = kit::upper_case(kit::trimmed(kit::line_input.command_line.view()));
  return answer.empty() || answer[0] == 'Y';
}

void check_marks_reset() { check_shown = {}; }

}  // namespace app
