// Logoff bookkeeping, the caller log and the printer.
#pragma once

#include <string_view>

namespace kit {

// What the logoff bookkeeping has done, with its start values.
struct ExitReport {
  bool event_ran = false;
  bool exit_reported = false;
};
extern ExitReport exit_state;

void write_log(std::string_view text);
void log_message(std::string_view text, bool show);
void print_line(std::string_view text);
void exit_report();
void move_file(std::string_view source, std::string_view destination);
// True when the whole file was copied.
bool copy_file(std::string_view source, std::string_view destination);

void exit_report_reset();

}  // namespace kit
