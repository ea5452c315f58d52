/*
 * Writes the files a door needs to start (listing and index, door settings, PCBOARD.DAT, USERS and
 * PCBOARD.SYS) and examines what a door sends back. The files use bare names and land in the
 * current directory, so a test has to be in its own directory first. The host files belong
 * together: PCBOARD.DAT names USERS, and PCBOARD.SYS points to the one record in it. On the output
 * side, read_until_shown collects raw bytes and searches them after without_escapes has removed
 * the terminal sequences.
 */
#include "tests/support/door_board.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "application/door_flow.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "listing/record_file.h"
#include "tests/support/test_machine.h"

namespace test {

std::string board_line_1(std::string_view area_code, int n) {
  // Adding 1000 keeps the number at four digits: board 7 gets 1007.
  return "(" + std::string(area_code) + ") 555-" + std::to_string(1000 + n) + "  Board " + std::to_string(n) +
         " of " + std::string(area_code);
}

std::string board_line_2(std::string_view area_code, int n) {
  return "      Sysop: Number " + std::to_string(n) + "   code " + std::string(area_code);
}

void write_listing(const std::vector<BoardGroup>& groups, const std::string& listing_name) {
  listing::RecordFile records;
  listing::RecordFile index;
  // A result other than 0 means failure; the index is not tried when the listing fails.
  if (listing::create_listing_file(records, listing_name) != 0 || listing::create_index_file(index, "ac.idx") != 0)
    throw std::runtime_error("cannot create the listing files");
  std::string previous;
  std::int16_t position = 0;
  for (const auto& group : groups) {
    // Neighbouring groups with the same code share one index entry, which holds the position of
    // their first record, counted from 0. Two boards under one code and three under the next give
    // entries 0 and 2. Only neighbours are compared, so a code that returns later gets a second
    // entry.
    if (group.area_code != previous) {
      listing::write_index_entry(index, {group.area_code, position});
      previous = group.area_code;
    }
    for (int n = 1; n <= group.boards; ++n) {
      listing::write_listing_record(
          records, {group.area_code, board_line_1(group.area_code, n), board_line_2(group.area_code, n)});
      ++position;
    }
  }
  listing::close_record_file(records);
  listing::close_record_file(index);
}

void write_door_config(std::string_view heading, std::string_view listing_name) {
  write_file("ringdoor.cnf",
             "B\r\n" + std::string(heading) + "\r\n\r\n\r\n\r\n" + std::string(listing_name) + "\r\n");
}

void read_door_config_text(const std::string& contents) {
  write_file("door.cnf", contents);
  // The name goes into the shared environment before the read and stays there afterwards.
  kit::environment.config_file_name = "door.cnf";
  app::read_configuration();
}

void write_host_files(int page_length) {
  std::string dat;
  // A setting is known by its line number, so unused lines are still written, as empty ones.
  for (int line = 1; line <= 150; ++line) {
    switch (line) {
      case 1: dat += "Test board version  14"; break;
      case 2: dat += "Test Sysop"; break;
      case 29: dat += "USERS"; break;
      case 30: dat += "CALLER"; break;
      case 52: dat += "COM1"; break;
      case 89: dat += "1"; break;
      case 96: dat += ".ZIP"; break;
      case 110: dat += "37"; break;
      case 111: dat += "0"; break;
      default: break;
    }
    dat += "\r\n";
  }
  write_file("PCBOARD.DAT", dat);

  std::vector<std::uint8_t> users(kit::kUserRecordSize, 0);
  std::uint8_t* bytes = users.data();
  kit::put_field(bytes, 0, 25, "JOHN CALLER");
  bytes[kit::user_field::security_level] = 20;
  // Stored in one byte, so only 0 to 255 survive: 256 would become 0.
  bytes[kit::user_field::page_length] = static_cast<std::uint8_t>(page_length);
  kit::put_field(bytes, kit::user_field::expiration_date, 6, "000000");
  write_file("USERS", std::string(users.begin(), users.end()));
}

void write_pcboard_sys() {
  // This record starts as blanks, while the user record starts as zeros; fields not set below keep
  // that filling.
  std::vector<std::uint8_t> sys(kit::kPcboardSysSize, ' ');
  std::uint8_t* bytes = sys.data();
  kit::put_field(bytes, kit::sys_field::display_flag, 2, "-1");
  kit::put_field(bytes, kit::sys_field::printer_flag, 2, " 0");
  kit::put_field(bytes, kit::sys_field::page_bell_flag, 2, " 0");
  kit::put_field(bytes, kit::sys_field::caller_alarm_flag, 2, "-1");
  kit::put_field(bytes, kit::sys_field::error_corrected_flag, 2, "-1");
  bytes[kit::sys_field::graphics_code] = 'Y';
  kit::put_field(bytes, kit::sys_field::dte_speed, 5, "2400");
  kit::put_field(bytes, kit::sys_field::connect_speed, 5, "2400");
  // Record numbers start at 1 here, so this is the only record write_host_files puts in USERS.
  kit::put_word(bytes, kit::sys_field::user_record_number, 1);
  kit::put_field(bytes, kit::sys_field::first_name, 15, "JOHN");
  // The logon is set to the current time with no minutes used before, so the whole 60 minutes
  // remain.
  kit::put_word(bytes, kit::sys_field::logon_minute, static_cast<std::uint16_t>(kit::minute_of_day()));
  kit::put_word(bytes, kit::sys_field::prior_minutes, 0);
  kit::put_field(bytes, kit::sys_field::logon_time, 5, kit::time_text());
  kit::put_word(bytes, kit::sys_field::time_allowed, 60);
  bytes[kit::sys_field::conference] = 0;
  kit::put_word(bytes, kit::sys_field::conference_minutes, 0);
  kit::put_word(bytes, kit::sys_field::credit_minutes, 0);
  kit::put_field(bytes, kit::sys_field::full_name, 25, "JOHN CALLER");
  kit::put_word(bytes, kit::sys_field::time_remaining, 60);
  write_file("PCBOARD.SYS", std::string(sys.begin(), sys.end()));
}

std::string without_escapes(std::string_view bytes) {
  std::string text;
  std::size_t last_glyph = std::string::npos;  // where the glyph a REP repeats starts in `text`
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      int count = 0;
      // Skips to the byte that ends the sequence, in the range 0x40 to 0x7e; the outer loop then
      // steps over it. A sequence cut off at the end of the input is dropped.
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) {
        // Only REP uses this number. The limit of 1000 keeps a long row of digits from overflowing
        // it.
        if (bytes[i] >= '0' && bytes[i] <= '9') count = std::min(count * 10 + (bytes[i] - '0'), 1000);
        ++i;
      }
      // REP (CSI n b) writes the glyph before it n more times.
      if (i < bytes.size() && bytes[i] == 'b' && last_glyph != std::string::npos) {
        // The glyph may be several bytes long. For "ab" and a REP of 3 the text becomes "abbbb".
        const std::string glyph = text.substr(last_glyph);
        for (int k = 0; k < count; ++k) text += glyph;
      }
      // Any sequence ends the repeat: a REP straight after another one adds nothing.
      last_glyph = std::string::npos;
      continue;
    }
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) last_glyph = text.size();  // not a UTF-8 continuation
    text += bytes[i];
  }
  return text;
}

int count_of(std::string_view text, std::string_view what) {
  int n = 0;
  // Matches do not overlap: "aa" is found twice in "aaaa". The search moves on by the length of
  // `what`, which must not be empty.
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

bool read_until_shown(int fd, std::string& into, std::string_view what, std::size_t& from, int ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // The raw bytes are stripped afresh each time because a sequence may be split between two
    // reads. `from` is a position in the stripped text, not in `into`, and moves past each match
    // so the next call looks only further on.
    std::size_t at = without_escapes(into).find(what, from);
    if (at != std::string::npos) {
      from = at + what.size();
      return true;
    }
    // Checked after the search, so text that has already arrived is found even with no time left.
    if (Clock::now() >= deadline) return false;
    pollfd p{fd, POLLIN, 0};
    // Waits in steps of 50 ms so the deadline is looked at regularly; a timeout or an interrupted
    // wait just goes round again.
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[8192];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // End of input or a read error gives up; everything received before it has already been
    // searched.
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace test
