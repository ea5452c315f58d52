// The status line: each kind against its exact rows and attributes, the
// cursor and window it leaves behind, and rows that must never scroll the
// screen however long or damaged their fields are.
#include "doorkit/sysop/status_line.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "doorkit/host/caller_line.h"
#include "doorkit/host/door.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "machine/pc/video.h"
#include "platform/screen.h"
#include "tests/doorkit/caller_io/caller_io_fixture.h"

namespace {

using console_test::CallerIoTest;

// PC text attributes: the low four bits are the foreground, the next three the background and the
// top bit blinks. Blinking reverse is therefore 112 + 128 = 240.
constexpr std::uint8_t kReverse = 112;
constexpr std::uint8_t kNormal = 15;
constexpr std::uint8_t kBlink = 240;

// An 8-byte Microsoft binary format value, as the USERS file stores byte totals.
void put_mbf(int offset, std::uint32_t value) {
  std::uint8_t* b = kit::user_state.user_record + offset;
  std::fill(b, b + 8, std::uint8_t{0});
  // Zero is eight zero bytes. It has to leave here, since the search below for the highest set bit
  // would find none and run past bit 0.
  if (value == 0) return;
  int top = 31;
  while (((value >> top) & 1u) == 0) --top;
  // The highest set bit is implied by the format, so it is moved to bit 39 and masked off, which
  // leaves 39 bits of fraction. For 2097152, which is 2 to the 21st, top is 21, the fraction is 0
  // and the exponent byte becomes 21 + 129 = 150.
  std::uint64_t mantissa = (static_cast<std::uint64_t>(value) << (39 - top)) & ((std::uint64_t{1} << 39) - 1);
  b[7] = static_cast<std::uint8_t>(top + 129);
  // The fraction is stored with its low byte first, in bytes 2 to 6. Bytes 0 and 1 stay zero
  // because a 32-bit value never reaches them.
  for (int i = 6; i >= 2; --i) b[i] = static_cast<std::uint8_t>(mantissa >> (8 * (i - 2)));
  // The top bit of this byte is the sign, and clear means positive.
  b[6] &= 0x7F;
}

void put_user_text(int offset, int width, std::string_view text) {
  kit::put_field(kit::user_state.user_record, offset, width, text);
}

class StatusLineTest : public CallerIoTest {
 public:
  // Tests that walk a table call this before each row, so that one row's changes to the shared kit
  // state do not reach the next.
  void SetUp() override {
    CallerIoTest::SetUp();
    // A caller with every field the rows show filled in.
    kit::pcboard_sys_state.baud_text = "14400";
    kit::sys_set_flag(kit::sys_field::error_corrected_flag, true);
    kit::sys_set_flag(kit::sys_field::printer_flag, true);
    kit::sys_set_flag(kit::sys_field::page_bell_flag, false);
    kit::sys_set_flag(kit::sys_field::caller_alarm_flag, true);
    // This letter appears between the two times in row 24, at column 73, the one cell there that
    // blinks.
    kit::pcboard_sys_state.pcboard_sys.bytes[kit::sys_field::sysop_flag] = 'N';
    kit::sys_set_text(kit::sys_field::logon_time, 5, "09:45");
    kit::user_state.user_name = "JOHN Q. PUBLIC";
    kit::door.program_name = "Ringdoor";
    kit::user_state.security_level = 110;
    put_user_text(kit::user_field::city, 24, "HOBOKEN, NJ");
    put_user_text(kit::user_field::password, 12, "SWORDFISH");
    put_user_text(kit::user_field::first_phone, 13, "201-555-0100");
    put_user_text(kit::user_field::second_phone, 13, "201-555-0199");
    // Stored as year, month and day. Row 25 turns it round to 12-01-26, while the account row
    // shows the expiration date as it is stored.
    put_user_text(kit::user_field::last_date_on, 6, "261201");
    put_user_text(kit::user_field::expiration_date, 6, "271231");
    put_user_text(kit::user_field::comment_1, 30, "Runs the Hoboken board");
    put_user_text(kit::user_field::comment_2, 30, "Pays in December");
    kit::put_word(kit::user_state.user_record, kit::user_field::times_on, 12);
    kit::put_word(kit::user_state.user_record, kit::user_field::uploads, 4);
    kit::put_word(kit::user_state.user_record, kit::user_field::downloads, 7);
    // Row 25 puts this number before the equals sign and the security level after it, which gives
    // "Sec3=110".
    kit::user_state.user_record[kit::user_field::last_conference] = 3;
    put_mbf(kit::user_field::bytes_uploaded, 2097152);    // 2048k exactly
    put_mbf(kit::user_field::bytes_downloaded, 3072999);  // 3000.97k, shown as 3000k
    kit::sysop_keys.printer_echo = true;
    kit::time_limits.activity_code = '0';
  }

  // Row 1..25 as its 80 bytes.
  static std::string full_row(int row) { return machine::video_row_text(row - 1); }
  // Columns and rows count from 1 as the screen calls do, while the cell array counts from 0.
  static std::uint8_t attr(int column, int row) { return machine::video_page().cells[row - 1][column - 1].attr; }
  static std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
};

TEST_F(StatusLineTest, CallerStatusRows) {
  struct Row {
    const char* name;
    void (*change)();
    std::string row24;
    std::string row25;
  };
  // The text on the left takes 38 columns and 20 blanks fill up to 58, because the program name
  // starts at column 59 whatever comes before it.
  const std::string name_row = " (14400G) JOHN Q. PUBLIC - HOBOKEN, NJ" + blanks(20) + "Ringdoor 09:45N10:00";
  // The activity code starts at column 66 of row 25 in the same way. With every field filled the
  // left part is 60 long and needs 5 blanks; without the counters it is 7 long and needs 58. An
  // empty row25 means that the row is not compared.
  const Row rows[] = {
      {"every field filled", [] {}, name_row,
       " (12-01-26)  #On=12  Sec3=110  Up=4/2048k  Dn=7/3000k  (PA)P" + blanks(5) + "0 (Home)=Help"},
      {"security 0 leaves the counters out", [] { kit::user_state.security_level = 0; }, name_row,
       "  (PA)P" + blanks(58) + "0 (Home)=Help"},
      {"no flags, capture on, in chat",
       [] {
         kit::sys_set_flag(kit::sys_field::printer_flag, false);
         kit::sys_set_flag(kit::sys_field::caller_alarm_flag, false);
         kit::sys_set_flag(kit::sys_field::error_corrected_flag, false);
         kit::sysop_keys.printer_echo = false;
         kit::sysop_keys.capture_on = true;
         kit::time_limits.activity_code = '7';
       },
       " (14400) JOHN Q. PUBLIC - HOBOKEN, NJ" + blanks(21) + "Ringdoor 09:45N10:00",
       " (12-01-26)  #On=12  Sec3=110  Up=4/2048k  Dn=7/3000k  ()F" + blanks(7) + "7 (Home)=Help"},
      {"name and city overwritten by the program name",
       [] {
         // 10 columns of speed, 30 of name and 3 of dash leave 15 before column 59, so the city
         // stops at "SOMEWHERE FAR A" and the program name follows directly.
         kit::user_state.user_name = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD";
         put_user_text(kit::user_field::city, 24, "SOMEWHERE FAR AWAY, ST");
       },
       " (14400G) ABCDEFGHIJKLMNOPQRSTUVWXYZABCD - SOMEWHERE FAR ARingdoor 09:45N10:00", ""},
      {"counters overwritten from column 66",
       [] {
         // The largest counts push the left part beyond column 65. Of the download total 2097151k
         // only the first digit is left, at column 65, and the "0" after it is the activity code.
         kit::put_word(kit::user_state.user_record, kit::user_field::times_on, 65535);
         kit::put_word(kit::user_state.user_record, kit::user_field::uploads, 65535);
         kit::put_word(kit::user_state.user_record, kit::user_field::downloads, 65535);
         kit::user_state.user_record[kit::user_field::last_conference] = 255;
         kit::user_state.security_level = 255;
         put_mbf(kit::user_field::bytes_uploaded, 2147483647);
         put_mbf(kit::user_field::bytes_downloaded, 2147483647);
         kit::sys_set_flag(kit::sys_field::page_bell_flag, true);
         kit::sysop_keys.capture_on = true;
       },
       name_row, " (12-01-26)  #On=65535  Sec255=255  Up=65535/2097151k  Dn=65535/20 (Home)=Help"},
  };
  for (const Row& r : rows) {
    SetUp();
    r.change();
    kit::status_line_draw(0);
    EXPECT_EQ(screen_row(24), r.row24) << r.name;
    if (!r.row25.empty()) {
      EXPECT_EQ(screen_row(25), r.row25) << r.name;
    }
    // Reverse throughout, the sysop flag blinking, nothing in column 80.
    for (int column = 1; column <= 79; ++column)
      EXPECT_EQ(attr(column, 24), column == 73 ? kBlink : kReverse) << r.name << " column " << column;
    // Column 66 holds the activity code, which is plain reverse and does not blink.
    EXPECT_EQ(attr(66, 25), kReverse) << r.name;
    EXPECT_EQ(full_row(24)[79], ' ') << r.name;
    EXPECT_EQ(full_row(25)[79], ' ') << r.name;
  }
}

// A drop-file caller on the host's standard input and output is shown as a
// caller, never "(Local)"; a PCBoard run's local connection stays as it is.
TEST_F(StatusLineTest, ACallerOnTheHostsStdioIsShownAsACaller) {
  struct Row {
    kit::DropKind kind;
    bool on_stdio;
    const char* file_baud;
    const char* shown;
  };
  // The first two rows replace "Local": the drop file's speed is shown, or "Stdio" when that speed
  // is "0". The other two keep "Local", as each lacks one of the two conditions, a drop file or a
  // caller on stdio. The G comes from the error-corrected flag set in SetUp.
  for (const Row& r : {Row{kit::DropKind::door32, true, "38400", " (38400G) "},
                       Row{kit::DropKind::door_sys, true, "0", " (StdioG) "},
                       Row{kit::DropKind::door32, false, "38400", " (LocalG) "},
                       Row{kit::DropKind::none, true, "", " (LocalG) "}}) {
    SetUp();
    kit::pcboard_sys_state.baud_text = "Local";
    kit::drop_file.drop_file_kind = r.kind;
    kit::caller_line.caller_on_stdio = r.on_stdio;
    kit::drop_file.drop_caller.baud = r.file_baud;
    kit::status_line_draw(0);
    EXPECT_EQ(screen_row(24).substr(0, 10), r.shown) << r.shown;
  }
  // These values belong to shared state, so they are cleared for later tests.
  kit::drop_file.drop_file_kind = kit::DropKind::none;
  kit::caller_line.caller_on_stdio = false;
  kit::drop_file.drop_caller = {};
}

TEST_F(StatusLineTest, MultiNodePrefixShowsTheNodeInNormal) {
  kit::pcboard_dat.multi_node = true;
  kit::pcboard_dat.node_text = "3";
  kit::status_line_draw(0);
  EXPECT_EQ(screen_row(24).substr(0, 12), "3 (14400G) J");
  // The prefix is the node text and the blank after it, both in normal. Reverse begins at the
  // opening parenthesis in column 3.
  EXPECT_EQ(attr(1, 24), kNormal);
  EXPECT_EQ(attr(2, 24), kNormal);
  EXPECT_EQ(attr(3, 24), kReverse);
  // The help row has no prefix.
  kit::status_line_draw(1);
  EXPECT_EQ(screen_row(24).substr(0, 7), "  Alt- ");
}

TEST_F(StatusLineTest, HelpAreasAndAccountRows) {
  kit::pcboard_dat.highest_conference = 12;
  // A conference has five bytes of flags, so conference n starts at n * 5.
  kit::pcboard_dat.conference_flags[0 * 5] = 0x80;
  kit::pcboard_dat.conference_flags[3 * 5] = 0x80;
  // The low bit is set as well, to show that bits other than the top one do not hide a conference.
  kit::pcboard_dat.conference_flags[11 * 5] = 0x81;
  kit::pcboard_dat.conference_flags[12 * 5] = 0x7F;     // top bit clear: not shown
  kit::pcboard_dat.conference_flags[1 * 5 + 1] = 0x80;  // only the first of the five bytes counts
  struct Row {
    int kind;
    std::string row24;
    std::string row25;
    int last_reverse_25;  // the last column row 25 writes
  };
  // In the areas row conference n stands at column 9 + n and is shown by its last digit, so 11
  // appears as "1" at column 20. The account row prints twelve stars for a password of nine
  // letters, which keeps its length hidden too.
  const Row rows[] = {
      {1, "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.0",
       "  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat", 79},
      {2, "       M.........1.........2.........3.........4.........5.........6.........", " Areas: 0  3       1",
       78},
      {3, "  201-555-0100  /  201-555-0199   E/D: 271231  P/W: ************",
       "  C1: Runs the Hoboken board           C2: Pays in December", 78},
  };
  for (const Row& r : rows) {
    // Only the screen is cleared between kinds. The conference flags set above must last for the
    // whole table, and text left by the previous kind must not pass as part of this one.
    platform::screen_clear();
    kit::status_line_draw(r.kind);
    EXPECT_EQ(screen_row(24), r.row24) << r.kind;
    EXPECT_EQ(screen_row(25), r.row25) << r.kind;
    EXPECT_EQ(attr(78, 24), kReverse) << r.kind;
    EXPECT_EQ(attr(r.last_reverse_25, 25), kReverse) << r.kind;
    // The whole screen is searched, not just the two status rows.
    EXPECT_EQ(machine::video_page_text().find("SWORDFISH"), std::string::npos) << r.kind;
  }
}

TEST_F(StatusLineTest, DrawPutsTheCursorBackAboveTheStatusRows) {
  struct Row {
    int column, row;
    int want_row;
  };
  // A cursor in row 24 or 25 comes back in row 23, the last row of the text window, with its
  // column unchanged. From row 23 or above it returns to where it was.
  const Row rows[] = {{17, 24, 23}, {5, 25, 23}, {40, 12, 12}, {1, 23, 23}};
  for (const Row& r : rows) {
    for (int kind = 0; kind <= 3; ++kind) {
      platform::screen_goto(r.column, r.row);
      kit::status_line_draw(kind);
      EXPECT_EQ(platform::screen_column(), r.column) << r.row << " kind " << kind;
      EXPECT_EQ(platform::screen_row(), r.want_row) << r.row << " kind " << kind;
      // With the window ending at 23, caller text scrolls above the status rows and leaves them in
      // place.
      EXPECT_EQ(platform::screen.window_bottom, 23);
      EXPECT_EQ(platform::screen.screen_attribute, kNormal);
      EXPECT_TRUE(kit::status_line.status_line_shown);
    }
  }
}

TEST_F(StatusLineTest, DisplayOffClearsTheScreenInsteadOfDrawing) {
  platform::screen_goto(1, 5);
  platform::local_write("DOOR TEXT");
  platform::screen_goto(10, 12);
  kit::sys_set_flag(kit::sys_field::display_flag, false);
  for (int kind = 0; kind <= 3; ++kind) {
    kit::status_line_draw(kind);
    // The page text ends each of its 25 rows with a line feed, so 25 line feeds alone mean an
    // empty screen.
    EXPECT_EQ(machine::video_page_text(), std::string(25, '\n')) << kind;
    EXPECT_EQ(platform::screen_column(), 1);
    EXPECT_EQ(platform::screen_row(), 1);
    EXPECT_EQ(attr(40, 24), kNormal);
    // The window still ends at row 23, although no status rows are drawn.
    EXPECT_EQ(platform::screen.window_bottom, 23);
  }
}

TEST_F(StatusLineTest, RowsNeverScrollTheScreen) {
  struct Row {
    const char* name;
    int kind;
    void (*change)();
    std::string row24_start;
  };
  // These fields would run past the edge or move the cursor if they were written as they stand. In
  // the city each control byte becomes one blank, so tab, return and the blank before NJ give
  // three. The 100 nines are covered from column 59 by the program name.
  const Row rows[] = {
      {"every conference flagged", 2,
       [] {
         kit::pcboard_dat.highest_conference = 255;
         std::fill(std::begin(kit::pcboard_dat.conference_flags), std::end(kit::pcboard_dat.conference_flags),
                   std::uint8_t{0x80});
       },
       "       M...."},
      {"line feed and tab in the city", 0, [] { put_user_text(kit::user_field::city, 24, "HOBO\nKEN\t\r NJ\b\a"); },
       " (14400G) JOHN Q. PUBLIC - HOBO KEN   NJ  "},
      {"a node text wider than the screen", 0,
       [] {
         kit::pcboard_dat.multi_node = true;
         kit::pcboard_dat.node_text = std::string(100, '9');
       },
       std::string(58, '9') + "Ringdoor 09:45N10:00 "},
      {"a node text that leaves little room for the account row", 3,
       [] {
         kit::pcboard_dat.multi_node = true;
         kit::pcboard_dat.node_text = std::string(70, '8');
       },
       std::string(70, '8') + "  201-5"},
  };
  for (const Row& r : rows) {
    SetUp();
    r.change();
    // One scroll would push this line off the screen and move the line in row 23 up, so the two
    // together show any movement.
    platform::screen_goto(1, 1);
    platform::local_write("TOP LINE");
    platform::screen_goto(1, 23);
    platform::local_write("LAST TEXT LINE");
    kit::status_line_draw(r.kind);
    EXPECT_EQ(screen_row(1), "TOP LINE") << r.name;
    EXPECT_EQ(screen_row(23), "LAST TEXT LINE") << r.name;
    // The full row is used because some expected starts end in blanks, which must be compared too.
    EXPECT_EQ(full_row(24).substr(0, r.row24_start.size()), r.row24_start) << r.name;
    EXPECT_EQ(full_row(24)[79], ' ') << r.name;
    EXPECT_EQ(full_row(25)[79], ' ') << r.name;
    EXPECT_EQ(platform::screen_row(), 23) << r.name;
    // "LAST TEXT LINE" has 14 characters, so the cursor was left at column 15.
    EXPECT_EQ(platform::screen_column(), 15) << r.name;
  }
  // The areas row with every conference: digits up to column 79.
  SetUp();
  rows[0].change();
  kit::status_line_draw(2);
  std::string digits;
  // The label takes 8 columns, and 71 more reach column 79. They hold conferences 0 to 70, so the
  // last digit is 0, and the conferences beyond that are cut.
  for (int i = 0; i < 71; ++i) digits += static_cast<char>('0' + i % 10);
  EXPECT_EQ(screen_row(25), " Areas: " + digits);
}

TEST_F(StatusLineTest, StartMovesTextOutOfTheStatusRowsAndStopBlanksThem) {
  struct Row {
    int row;       // where the last text stands at start
    int moved_to;  // where it is after the start
  };
  // Text in either status row moves up to row 23, while text already above them stays in its row.
  // The cursor ends at the start of row 23 in all three cases.
  const Row rows[] = {{25, 23}, {24, 23}, {10, 10}};
  for (const Row& r : rows) {
    SetUp();
    platform::screen_goto(1, r.row);
    platform::local_write("CALLER TEXT");
    kit::status_line_start();
    EXPECT_EQ(screen_row(r.moved_to), "CALLER TEXT") << r.row;
    EXPECT_EQ(screen_row(24).substr(0, 10), " (14400G) ") << r.row;
    EXPECT_EQ(platform::screen_column(), 1) << r.row;
    EXPECT_EQ(platform::screen_row(), 23) << r.row;
    EXPECT_EQ(platform::screen.window_bottom, 23) << r.row;
    EXPECT_TRUE(kit::status_line.status_line_shown);
  }

  // This continues from the last row of the table, which is why the text is still expected in row
  // 10.
  kit::status_line_stop();
  EXPECT_EQ(screen_row(24), "");
  EXPECT_EQ(screen_row(25), "");
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(attr(column, 24), kNormal);
    EXPECT_EQ(attr(column, 25), kNormal);
  }
  EXPECT_EQ(screen_row(10), "CALLER TEXT");
  // Stopping gives the two rows back to the text window but leaves the cursor in row 23.
  EXPECT_EQ(platform::screen.window_bottom, 25);
  EXPECT_EQ(platform::screen_column(), 1);
  EXPECT_EQ(platform::screen_row(), 23);
  EXPECT_FALSE(kit::status_line.status_line_shown);
}

TEST_F(StatusLineTest, NothingOfItReachesTheCaller) {
  // The line is connected before anything is drawn, so a single byte sent by any kind, by the
  // start or by the stop would show up in sent().
  machine::TestLine& line = connect();
  for (int kind = 0; kind <= 3; ++kind) kit::status_line_draw(kind);
  kit::status_line_start();
  kit::status_line_stop();
  EXPECT_EQ(line.sent(), "");
}

}  // namespace
