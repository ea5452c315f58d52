// The check's results in the door: marks, hidden boards, the preview page.
#include "application/check_marks.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "doorkit/console/colour.h"
#include "doorkit/console/line_input.h"
#include "doorkit/console/output.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/helpers.h"
#include "doorkit/timing/time_limits.h"
#include "machine/ansi_console.h"
#include "machine/clock.h"
#include "machine/video.h"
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

// A time of the results as the door writes a date: MM-DD-YY, local.
std::string date_of(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  return kit::two_digits(local.tm_mon + 1) + "-" + kit::two_digits(local.tm_mday) + "-" +
         kit::two_digits(local.tm_year);
}

// Now on the door's clock, in seconds since 1970.
std::int64_t now_seconds() {
  const machine::DateTime now = machine::clock_now();
  std::tm local{};
  local.tm_year = now.year - 1900;
  local.tm_mon = now.month - 1;
  local.tm_mday = now.day;
  local.tm_hour = now.hour;
  local.tm_min = now.minute;
  local.tm_sec = now.second;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

// The board's bytes through the door's ANSI interpreter into a page of its
// own: the sysop's page is kept aside meanwhile and put back whole.
machine::VideoPage drawn_page(const std::string& preview) {
  const machine::VideoPage kept = machine::video_page();
  machine::ansi_reset();
  machine::video_scroll_up(0, 7, 0, 0, machine::kScreenRows - 1, machine::kScreenColumns - 1);
  machine::video_set_cursor(0, 0);
  std::string bytes;
  bytes.reserve(preview.size());
  for (char c : preview)
    if (c != '\a') bytes += c;  // a board's bell is not the sysop's
  machine::ansi_write(bytes, machine::kScreenRows);
  const machine::VideoPage page = machine::video_page();
  machine::video_page() = kept;
  machine::ansi_reset();
  return page;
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
void show_page(const machine::VideoPage& page, int last_row) {
  kit::clear_screen();
  int shown_attr = -1;
  for (int row = 0; row + 1 < last_row && row < machine::kScreenRows; ++row) {
    int end = machine::kScreenColumns;
    while (end > 0 && page.cells[row][end - 1].ch == ' ' && (page.cells[row][end - 1].attr & 0x70) == 0) --end;
    if (end == 0) continue;
    std::string text;
    for (int col = 0; col < end; ++col) {
      const machine::Cell cell = page.cells[row][col];
      if (kit::graphics_mode && cell.attr != shown_attr) {
        text += attribute_code(cell.attr);
        shown_attr = cell.attr;
      }
      // A control byte's glyph would act on the caller's terminal.
      text += static_cast<char>(cell.ch < 32 || cell.ch == 127 ? ' ' : cell.ch);
    }
    kit::position_cursor(1, row + 1);
    kit::display_text(text);
  }
  kit::last_colour.clear();  // the page's colours are not the kit's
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
  if (r.answered) return "answered on " + date_of(r.tried);
  return "no answer since " + date_of(r.down_since > 0 ? r.down_since : r.tried);
}

bool check_hidden(const CheckMarks& marks, const listing::TelnetAddress& address) {
  if (check_shown.check_hide_days <= 0) return false;
  const listing::CheckEntry* entry = entry_of(marks, address);
  if (entry == nullptr || entry->result.answered || entry->result.down_since <= 0) return false;
  return now_seconds() - entry->result.down_since >= check_shown.check_hide_days * kDaySeconds;
}

bool check_preview_agreed(const CheckMarks& marks, const std::string& name, const listing::TelnetAddress& address) {
  const listing::CheckEntry* entry = entry_of(marks, address);
  if (entry == nullptr || !entry->has_preview) return true;
  listing::CheckResult whole;
  if (!listing::read_check_result_at(marks.path, *entry, whole) || whole.preview.empty()) return true;
  // The question on the window's last row but one, so that the caller's
  // Enter does not scroll the page away.
  show_page(drawn_page(whole.preview), std::min<int>(platform::window_bottom, machine::kScreenRows) - 1);
  kit::display_text(kit::colour_yellow() + "Connect to " + name + "? (Y/n) ");
  kit::input_line();
  if (kit::logoff_pending) return false;
  const std::string answer = kit::upper_case(kit::trimmed(kit::command_line.view()));
  return answer.empty() || answer[0] == 'Y';
}

void check_marks_reset() { check_shown = {}; }

}  // namespace app
