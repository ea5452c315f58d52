/*
 * Turns a RunError into its one-line report, taking the words for its number from a fixed table.
 * An error that names no file skips the table and shows its detail alone.
 */
#include "indexer/run_error.h"

#include <array>

#include "listing/dos_error.h"

namespace indexer {

namespace {

struct ErrorReason {
  int code;
  std::string_view reason;
};

// The size must match the rows: a larger one would add rows of code 0 with an empty reason, which
// a lookup of 0 would then find.
constexpr std::array<ErrorReason, 12> error_reasons{{
    {listing::error_file_not_found, "file not found"},
    {listing::error_path_not_found, "path not found"},
    {listing::error_too_many_open_files, "too many open files"},
    {listing::error_access_denied, "file access denied"},
    {listing::error_seek, "seek error"},
    {listing::error_file_exists, "file exists"},
    {listing::error_disk_read, "disk read error"},
    {listing::error_disk_write, "disk write error"},
    {listing::error_not_open_for_input, "file not open for input"},
    {listing::error_not_open_for_output, "file not open for output"},
    {error_position_overflow, "arithmetic overflow"},
    {error_no_boards, "no boards"},
}};

std::string_view error_reason(int code) {
  for (const ErrorReason& row : error_reasons) {
    if (row.code == code) return row.reason;
  }
  // Reached by a number without a row, such as error_usage (64).
  return "I/O error";
}

}  // namespace

std::string run_error_text(const RunError& error) {
  // The number is not shown here, so the detail must carry the whole message.
  if (error.file.empty()) return "ringindex: " + error.detail;
  std::string text = "ringindex: error " + std::to_string(error.code) + " (" +
                     std::string(error_reason(error.code)) + ") on file " + error.file;
  if (!error.detail.empty()) text += ": " + error.detail;
  return text;
}

}  // namespace indexer
