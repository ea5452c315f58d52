// The main menu's C: the boards with an address, one picked, and what the
// caller is told before and after. The connection and the door's duties
// while it runs are the kit's (board_connection.h).
#include "application/connect.h"

#include <algorithm>
#include <string>
#include <vector>

#include "application/check_marks.h"
#include "application/find.h"
#include "application/lookup.h"
#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/key_input.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/comm/board_connection.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/exit_report.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "listing/address_file.h"
#include "listing/record_file.h"
#include "listing/records.h"
#include "listing/telnet_address.h"
#include "platform/screen.h"

namespace app {

Connect connect_state;

namespace {
// Keys every telnet client passes on: not Debian telnet's own Ctrl-], nor
// those a terminal or its client may take for itself (Ctrl-C, D, Q, S, Z)
// or that are keys of their own (Ctrl-H, I, J, M, [). The first is the default.
constexpr std::string_view kEscapeWords[] = {"CTRL-Y", "CTRL-A", "CTRL-B", "CTRL-E", "CTRL-F", "CTRL-G",
                                             "CTRL-K", "CTRL-L", "CTRL-N", "CTRL-O", "CTRL-P", "CTRL-R",
                                             "CTRL-T", "CTRL-U", "CTRL-V", "CTRL-W", "CTRL-X", "CTRL-]"};
}  // namespace

std::span<const std::string_view> connect_escape_words() { return kEscapeWords; }

namespace {

// More would not be read through; a text that matches this many is too wide.
constexpr std::size_t kMostBoards = 999;
// A board's name in the lines the caller reads and the log.
constexpr std::size_t kNameWidth = 60;
// Every line the caller reads fits the screen without wrapping.
constexpr std::size_t kLineWidth = 79;

// `before` + `name` + `after` in kLineWidth columns: the name is cut first,
// then what follows it.
std::string fitted(const std::string& before, const std::string& name, const std::string& after) {
  std::string line =
      before + name.substr(0, kLineWidth - std::min(kLineWidth, before.size() + after.size())) + after;
  if (line.size() > kLineWidth) line.resize(kLineWidth);
  return line;
}

// The escape key's letter as the caller reads it ("Ctrl-Y") and its byte.
std::string escape_name() {
  const std::string_view word = kEscapeWords[static_cast<std::size_t>(connect_state.connect_escape)];
  return "Ctrl-" + std::string(word.substr(5));
}
std::uint8_t escape_byte() {
  return static_cast<std::uint8_t>(kEscapeWords[static_cast<std::size_t>(connect_state.connect_escape)][5] - '@');
}

struct Board {
  std::string name;
  listing::TelnetAddress address;
};

std::string board_name(const std::string& line) {
  std::string name(kit::trimmed(line));
  if (name.size() > kNameWidth) name.resize(kNameWidth);
  return name;
}

void show_numbered(std::size_t number, const listing::ListingRecord& record, const std::string& checked) {
  std::string mark = " " + std::to_string(number) + " ";
  std::string found = checked.empty() ? "" : checked + " ";
  kit::display_line(kit::colour_red() + "---" + kit::colour_yellow() + mark + kit::colour_green() + found +
                    kit::colour_red() + std::string(79 - 3 - mark.size() - found.size(), '-'));
  kit::display_line(kit::colour_cyan() + record.line_1);
  kit::display_line(kit::colour_cyan() + record.line_2);
}

void log_connection(const std::string& name, const listing::TelnetAddress& address, const std::string& at,
                    std::int32_t seconds) {
  std::string where = address.host + ":" + std::to_string(address.port);
  kit::write_log("      Board: " + name.substr(0, 48));
  kit::write_log("      " + at + " " + kit::long_text((seconds + 59) / 60) + " min " + where.substr(0, 40));
}

}  // namespace

void connect_to(const std::string& name, const std::string& host, int port) {
  kit::new_line();
  kit::display_line(kit::colour_white() + fitted("Connecting to ", name, " ..."));
  // A numeric address is judged at once, before the caller is told how to
  // come back; a name is looked up while the door keeps its duties.
  const std::string refused = kit::board_refused_at_once(host, port, connect_state.connect_local_on);
  if (!refused.empty()) {
    kit::display_line(kit::colour_red() + fitted("", refused, ""));
    kit::press_enter();
    return;
  }
  const std::uint8_t escape = escape_byte();
  if (escape == kit::kRelayEscapeByte)
    kit::display_line(kit::colour_white() + "Press Ctrl-] twice to come back here");
  else
    kit::display_line(kit::colour_white() + "Press " + escape_name() + " twice to come back here (or Ctrl-] twice)");
  kit::com_drain();

  const std::string at = kit::time_text();
  const std::int32_t started = kit::seconds_of_day();
  const kit::BoardConnection run = kit::board_connect(
      host, port, connect_state.connect_local_on, connect_state.connect_timeout_ms,
      {.escape = escape, .translate_cp437 = connect_state.connect_cp437_on, .hold_ms = kConnectNoticeMs});
  std::int32_t seconds = kit::seconds_of_day() - started;
  if (seconds < 0) seconds += 86400;
  listing::TelnetAddress address;
  address.host = host;
  address.port = port;
  if (run.opened) log_connection(name, address, at, seconds);
  // The board may have left any colour and place on the caller's screen.
  kit::display_text(kit::colour_white());
  kit::new_line();
  if (kit::time_limits.logoff_pending) return;
  if (run.end == kit::RelayEnd::refused)
    kit::display_line(kit::colour_red() + fitted("", run.why, ""));
  else if (run.end == kit::RelayEnd::timed_out)
    kit::display_line(kit::colour_red() + fitted("Connection to ", name, " failed: no answer"));
  else if (run.end == kit::RelayEnd::failed)
    kit::display_line(kit::colour_red() + fitted("Connection to ", name, " failed: " + run.why));
  else
    kit::display_line(kit::colour_green() + fitted("Connection to ", name, " closed"));
  if (run.dropped > 0)
    kit::display_line(kit::colour_yellow() + fitted("", std::to_string(run.dropped),
                                                    " characters you typed were lost: the board was not reading"));
  kit::press_enter();
}

void connect_board() {
  std::string shown;
  std::string text;
  if (!ask_find_text(shown, text)) return;

  listing::RecordFile file;
  open_listing(file);
  listing::AddressFile address_file;
  const bool has_address_file = listing::own_address_file(file.path, address_file);
  CheckMarks marks;
  load_check_marks(file.path, marks);
  page_start();
  ListingPage page;
  std::vector<Board> boards;
  listing::ListingBytes bytes;
  for (std::int64_t position = 0; boards.size() < kMostBoards; ++position) {
    if (kit::time_limits.logoff_pending) return;
    if (!next_listed(file, bytes)) break;
    listing::ListingLines lines = listing::listing_lines(bytes);
    if (!find_holds(lines.line_1, text) && !find_holds(lines.line_2, text)) continue;
    listing::ListingRecord record = listing::decode_listing_record(bytes);
    Board board;
    if (!listing::record_address(record, position, has_address_file ? &address_file : nullptr, board.address))
      continue;
    if (check_hidden(marks, board.address)) continue;
    board.name = board_name(record.line_1);
    boards.push_back(board);
    show_numbered(boards.size(), record, check_mark(marks, board.address));
    if (!board_shown(page)) break;
  }
  listing::close_record_file(file);
  if (kit::time_limits.logoff_pending) return;
  if (boards.empty()) {
    kit::display_line(kit::colour_green() + "No board to connect to found for " + shown);
    kit::press_enter();
    return;
  }
  kit::new_line();
  kit::display_text(kit::colour_yellow() + "Enter the number of the board to connect to ");
  kit::input_line();
  if (kit::time_limits.logoff_pending) return;
  std::string answer(kit::trimmed(kit::line_input.command_line.view()));
  if (answer.empty()) return;
  std::size_t number = 0;
  bool digits = answer.size() <= 3;
  for (char c : answer) {
    if (c < '0' || c > '9') digits = false;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!digits || number < 1 || number > boards.size()) {
    kit::display_line(kit::colour_red() + "No board numbered " + answer.substr(0, 20));
    kit::press_enter();
    return;
  }
  const Board& board = boards[number - 1];
  if (!check_preview_agreed(marks, board.name, board.address)) return;
  connect_to(board.name, board.address.host, board.address.port);
}

void connect_reset() { connect_state = {}; }

}  // namespace app
