// Stub: replaced by the exit report and caller log. Until then a shown log
// message is displayed and nothing is written.
#include "doorkit/host/exit_report.h"

#include "doorkit/console/colour.h"
#include "doorkit/console/output.h"

namespace kit {
bool event_ran = false;
bool exit_reported = false;
void write_log(std::string_view) {}
void log_message(std::string_view text, bool show) {
  if (show) {
    display_in_white(text);
    new_line();
  }
}
void print_line(std::string_view) {}
void exit_report() {}
void move_file(std::string_view, std::string_view) {}
bool copy_file(std::string_view, std::string_view) { return false; }
void exit_report_reset() { event_ran = false; exit_reported = false; }
}  // namespace kit
