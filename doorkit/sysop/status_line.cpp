// The status line: two rows at the bottom of the sysop's screen about the
// caller, never sent to the caller. Text scrolls in rows 1 to 23 above it.
#include "doorkit/sysop/status_line.h"

#include <string>
#include <string_view>

#include "doorkit/caller_io/key_input.h"
#include "doorkit/host/caller_line.h"
#include "doorkit/host/door.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "platform/screen.h"

namespace kit {

StatusLine status_line;

namespace {

constexpr int kStatusRow = 24;
constexpr int kLastTextRow = 23;
constexpr int kPadColumn = 79;
constexpr std::string_view kVersion = "3.0";

// Writes what fits before column 80. The draw runs with the full screen as
// its window, so a glyph in column 80 of row 25 would scroll everything. The
// bytes the screen acts on (bell, backspace, tab, line feed, return) show as
// blanks: in a damaged host field they would move the cursor off the row.
void status_write(std::string_view text) {
  // At column 70 the room is 10, which fills columns 70 to 79.
  int room = 80 - platform::screen_column();
  if (room <= 0) return;
  std::string shown(text.substr(0, static_cast<std::size_t>(room)));
  for (char& c : shown)
    if (c == 7 || c == 8 || c == 9 || c == 10 || c == 13) c = ' ';
  platform::local_write(shown);
}

void status_char(char c) { status_write(std::string_view(&c, 1)); }

// Goes straight to local_write, because status_write would turn the return and line feed into
// blanks.
void status_line_end() { platform::local_write("\r\n"); }

std::string user_text(int offset, int width) { return get_field(user_state.user_record, offset, width); }

std::string user_number(int offset) { return std::to_string(get_word(user_state.user_record, offset)); }

// The stored yymmdd as MM-DD-YY.
std::string stored_date(int offset) {
  std::string d = user_text(offset, 6);
  // "991231" becomes "12-31-99"; get_field gives exactly six characters here, so the cuts stay in
  // range.
  return d.substr(2, 2) + "-" + d.substr(4, 2) + "-" + d.substr(0, 2);
}

void prefix() {
  if (pcboard_dat.multi_node) {
    platform::screen_attr_normal();
    status_write(pcboard_dat.node_text);
    status_char(' ');
    platform::screen_attr_reverse();
  } else {
    status_char(' ');
  }
}

// A drop-file caller on the host's standard input and output is a caller,
// though the file's comm type reads as a local one: the speed the file gives,
// or the line's word when it gives none. A PCBoard run shows its own.
std::string shown_speed() {
  if (!caller_line.caller_on_stdio || drop_file.drop_file_kind == DropKind::none ||
      pcboard_sys_state.baud_text.view() != "Local")
    return pcboard_sys_state.baud_text.str();
  return drop_file.drop_caller.baud.empty() || drop_file.drop_caller.baud == "0" ? "Stdio"
                                                                                 : drop_file.drop_caller.baud;
}

void draw_caller() {
  status_write("(" + shown_speed() + (sys_flag(sys_field::error_corrected_flag) ? "G" : "") + ") ");
  status_write(user_state.user_name.str() + " - " + user_text(user_field::city, 24));
  status_tab(67 - static_cast<int>(door.program_name.size()));
  status_write(door.program_name.str() + " ");
  status_write(sys_text(sys_field::logon_time, 5));
  platform::screen_attr_blink();
  status_char(static_cast<char>(pcboard_sys_state.pcboard_sys.bytes[sys_field::sysop_flag]));
  platform::screen_attr_reverse();
  status_write(time_text() + " ");
  status_line_end();

  if (user_state.security_level > 0) {
    status_write(" (" + stored_date(user_field::last_date_on) + ")  #On=" + user_number(user_field::times_on) +
                 "  Sec" + std::to_string(user_state.user_record[user_field::last_conference]) + "=" +
                 std::to_string(user_state.security_level) + "  Up=" + user_number(user_field::uploads) + "/" +
                 long_text(mbf_to_long(user_state.user_record + user_field::bytes_uploaded) / 1024) +
                 "k  Dn=" + user_number(user_field::downloads) + "/" +
                 long_text(mbf_to_long(user_state.user_record + user_field::bytes_downloaded) / 1024) + "k");
  }
  std::string flags = "  (";
  if (sys_flag(sys_field::printer_flag)) flags += 'P';
  if (sys_flag(sys_field::page_bell_flag)) flags += 'B';
  if (sys_flag(sys_field::caller_alarm_flag)) flags += 'A';
  flags += ')';
  if (sysop_keys.printer_echo) flags += 'P';
  if (sysop_keys.capture_on) flags += 'F';
  status_write(flags);
  status_tab(66);
  status_char(time_limits.activity_code);
  status_write(" (Home)=Help ");
}

void draw_help() {
  status_write("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ");
  status_write("\x18\x19");
  status_write("=+/-5min  v");
  status_write(kVersion);
  status_tab(kPadColumn);
  status_line_end();
  status_write("  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat  ");
}

void draw_areas() {
  status_write("      M.........1.........2.........3.........4.........5.........6.........");
  status_tab(kPadColumn);
  status_line_end();
  status_write(" Areas: ");
  for (int i = 0; i <= pcboard_dat.highest_conference && i < 256; ++i)
    status_char((pcboard_dat.conference_flags[i * 5] & 128) != 0 ? static_cast<char>('0' + i % 10) : ' ');
  status_tab(kPadColumn);
}

void draw_account() {
  // The password field is a fixed run of 12 asterisks, so neither its text nor its length reaches
  // the screen.
  status_write(" " + user_text(user_field::first_phone, 13) + " /  " + user_text(user_field::second_phone, 13) +
               "  E/D: " + user_text(user_field::expiration_date, 6) + "  P/W: " + std::string(12, '*'));
  status_tab(kPadColumn);
  status_line_end();
  status_write("  C1: " + user_text(user_field::comment_1, 30) + "   C2: " + user_text(user_field::comment_2, 30));
  status_tab(kPadColumn);
}

}  // namespace

// Moves the cursor to the column in either direction. Going forward writes blanks, which also wipe
// what an earlier draw left there (from 50 to 66, 16 blanks); going back writes nothing, and the
// next text overwrites.
void status_tab(int column) {
  if (platform::screen_column() > column) {
    platform::screen_goto(column, platform::screen_row());
    return;
  }
  int blanks = column - platform::screen_column();
  if (blanks > 0) platform::local_write(std::string(static_cast<std::size_t>(blanks), ' '));
}

void status_line_start() {
  platform::screen_attr_normal();
  // Must come before the window shrinks: the line breaks scroll text out of the two bottom rows,
  // which the status line then takes over.
  if (platform::screen_row() > kLastTextRow) platform::local_write("\r\n\r\n");
  platform::screen_window_bottom(kLastTextRow);
  platform::screen_goto(1, kLastTextRow);
  status_line_draw(0);
}

void status_line_stop() {
  platform::screen_full_window();
  platform::screen_goto(1, 25);
  platform::screen_clear_to_end();
  platform::screen_goto(1, 24);
  platform::screen_clear_to_end();
  platform::screen_goto(1, kLastTextRow);
  status_line.status_line_shown = false;
}

void status_line_draw(int kind) {
  status_line.status_line_shown = true;
  check_carrier();
  int column = platform::screen_column();
  int row = platform::screen_row();
  if (row > kLastTextRow) row = kLastTextRow;
  platform::screen_full_window();
  platform::screen_goto(1, kStatusRow);
  platform::screen_attr_reverse();
  if (!sys_flag(sys_field::display_flag)) {
    platform::screen_attr_normal();
    platform::screen_clear();
    column = 1;
    row = 1;
  } else {
    if (kind != 1) prefix();
    switch (kind) {
      case 1: draw_help(); break;
      case 2: draw_areas(); break;
      case 3: draw_account(); break;
      default: draw_caller(); break;
    }
  }
  platform::screen_attr_normal();
  platform::screen_window_bottom(kLastTextRow);
  platform::screen_goto(column, row);
}

// Assigned in place, which keeps the status_line_shown reference valid; the screen itself is not
// touched.
void status_line_reset() { status_line = {}; }

}  // namespace kit
