// Logoff bookkeeping for a caller the door logs off, the caller log and the
// printer copy.
#include "doorkit/host/exit_report.h"

#include <algorithm>
#include <string>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/display_file.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/timing/time_limits.h"
#include "platform/dos_file.h"

namespace kit {

ExitReport exit_state;

namespace {

constexpr int kLogWidth = 62;
constexpr int kCopyBuffer = 61440;

// "HH:MM" with hours 00-23 and minutes 00-59.
bool time_of_day_text(std::string_view t) {
  auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  if (t.size() != 5 || t[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
  return (t[0] - '0') * 10 + (t[1] - '0') <= 23 && t[3] <= '5';
}

const std::string& asterisk_rule() {
  static const std::string rule(kLogWidth, '*');
  return rule;
}

}  // namespace

void write_log(std::string_view text) {
  text = text.substr(0, 128);
  if (sys_flag(sys_field::printer_flag)) print_line("    " + std::string(text) + "\r\n");
  if (pcboard_dat.caller_log_path.empty()) return;
  platform::BufferedText log;
  platform::assign_buffered(log, pcboard_dat.caller_log_path);
  if (platform::text_append(log, true) != 0) return;
  platform::text_write(log, pad_to(text, kLogWidth));
  platform::text_write(log, "\r\n");
  platform::text_close(log);
}

void log_message(std::string_view text, bool show) {
  if (show) {
    display_in_white(text);
    new_line();
  }
  write_log("      " + std::string(text));
}

void print_line(std::string_view text) {
  text = text.substr(0, 128);
  int handle = platform::dos_open("LPT" + std::string(pcboard_dat.printer_number), 1);
  if (handle == -1) return;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 27) {
      out.push_back(text[i]);
      continue;
    }
    // ESC and the character after it; after ESC [ also everything below 'A'
    // and then the final letter. Intermediates (ESC ( B) come before the
    // final character too, so none of the sequence reaches the paper.
    ++i;
    if (i < text.size() && text[i] == '[') {
      ++i;
      while (i < text.size() && static_cast<unsigned char>(text[i]) < 'A') ++i;
    } else {
      while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) ++i;
    }
  }
  if (!out.empty()) platform::dos_write(handle, out.data(), static_cast<int>(out.size()));
  platform::dos_close(handle);
}

void exit_report() {
  bool quitting = !line_input.command_line.empty() && line_input.command_line[0] == 'Q';

  std::string today = today_yymmdd();
  if (get_field(user_state.user_record, user_field::last_date_on, 6) != today) {
    put_field(user_state.user_record, user_field::last_date_on, 6, today);
    put_word(user_state.user_record, user_field::minutes_today, 0);
  }
  // Only a time of day goes into the user record; a host's garbage there
  // leaves the last one in place.
  const std::string logon_time = sys_text(sys_field::logon_time, 5);
  if (time_of_day_text(logon_time)) put_field(user_state.user_record, user_field::last_time_on, 5, logon_time);

  int now = minute_of_day();
  int logon = sys_word(sys_field::logon_minute);
  int used = now < logon ? now + 1440 - logon : now - logon;
  int charged_today = now < logon ? now : now - logon;
  // A day has 1440 minutes: credit beyond the minutes charged, or a host's
  // count already past the day, must not write a wrapped number.
  int today_minutes = static_cast<std::int16_t>(get_word(user_state.user_record, user_field::minutes_today));
  today_minutes += charged_today - sys_word(sys_field::credit_minutes);
  put_word(user_state.user_record, user_field::minutes_today,
           static_cast<std::uint16_t>(std::clamp(today_minutes, 0, 1440)));

  output.line_counter = -10000;
  if (!quitting) display_file_as_lines(pcboard_dat.closing_file_name);

  new_line();
  log_message("Minutes Used: " + int_text(static_cast<std::int16_t>(used)), true);
  new_line();
  display_in_green("Thanks for calling, " + pcboard_sys_state.first_name.str());
  display_line("!");
  reset_colour();

  std::string line = date_text() + " (" + time_text() + ") ";
  if (pcboard_dat.multi_node) line += "(" + pcboard_dat.node_text + ")";
  line +=
      " " + user_state.user_name.str() + (environment.run_mode == 'G' ? " Off Automatically" : " Off Abnormally");
  write_log(line);
  write_log(asterisk_rule());

  if (check_event(true)) {
    log_message("Scheduled Event ran at " + time_text(), false);
    write_log(asterisk_rule());
    move_file(join_path(environment.system_dir, "EVENT.SYS"), join_path(environment.system_dir, "EVENT.BAT"));
    exit_state.event_ran = true;
  }
  if (pcboard_dat.return_to_dos && pcboard_sys_state.pcboard_sys.bytes[sys_field::sysop_flag] == ' ')
    pcboard_sys_state.pcboard_sys.bytes[sys_field::sysop_flag] = 'X';
  exit_state.exit_reported = true;
}

void move_file(std::string_view source, std::string_view destination) {
  if (platform::dos_rename(source, destination) == 0) {
    // Rewriting the first byte gives the file the current date and time.
    int handle = platform::dos_open(destination, 2);
    if (handle != -1) {
      char first;
      if (platform::dos_read(handle, &first, 1) == 1 && platform::dos_seek(handle, 0, 0, 0) == 0)
        platform::dos_write(handle, &first, 1);
      platform::dos_close(handle);
    }
    return;
  }
  if (copy_file(source, destination)) platform::dos_delete(source);
}

bool copy_file(std::string_view source, std::string_view destination) {
  int from = platform::dos_open(source, 0);
  if (from == -1) return false;
  int to = platform::dos_create(destination);
  if (to == -1) {
    platform::dos_close(from);
    return false;
  }
  void* block = platform::dos_getmem(kCopyBuffer);
  auto* buffer = static_cast<char*>(block);
  int got = 0;
  int written = 0;
  bool read_failed = false;
  do {
    got = platform::dos_read(from, buffer, kCopyBuffer);
    if (got < 0) {
      // A refused read leaves the copy short; the source must then stay.
      read_failed = true;
      got = 0;
    }
    written = got > 0 ? platform::dos_write(to, buffer, got) : 0;
    if (written < 0) written = 0;
  } while (written == kCopyBuffer);
  platform::dos_freemem(block);
  platform::dos_close(from);
  platform::dos_close(to);
  if (written < got) {
    platform::dos_delete(destination);
    log_message("Sorry, no disk space for " + std::string(destination), true);
    return false;
  }
  return !read_failed;
}

void exit_report_reset() { exit_state = {}; }

}  // namespace kit
