/*
 * Puts a failed run into words. run_error_text says what went wrong, from the error's code, file
 * and detail, and last_edition_text says what became of the listing and index, by looking at the
 * disk at the moment of the call. ringindex_run's report joins the two into one line.
 */
#include "indexer/run_error.h"

#include <sys/stat.h>

#include <array>

#include "listing/dos_error.h"
#include "listing/records.h"

namespace indexer {

namespace {

struct ErrorReason {
  int code;
  std::string_view reason;
};

// The size is part of the type, so a new row needs the 12 raised with it. A code without a row
// reads as "I/O error".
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
  return "I/O error";
}

}  // namespace

std::string run_error_text(const RunError& error) {
  // With no file there is nothing to blame, so the detail stands alone and the code is left out,
  // as for a typed name that is too long.
  if (error.file.empty()) return "ringindex: " + error.detail;
  std::string text = "ringindex: error " + std::to_string(error.code) + " (" +
                     std::string(error_reason(error.code)) + ") on file " + error.file;
  if (!error.detail.empty()) text += ": " + error.detail;
  return text;
}

std::string last_edition_text(std::string_view listing_name) {
  if (listing_name.empty()) return "the last edition is kept as it was";
  const std::string listing(listing_name);
  const std::string index(listing::index_file_name);
  struct stat st {};
  // Any failure of stat counts as "not there".
  const bool listing_there = ::stat(listing.c_str(), &st) == 0;
  // Worked out before the next stat call, which fills the same st again.
  const bool listing_is_file = listing_there && S_ISREG(st.st_mode);
  const bool index_there = ::stat(index.c_str(), &st) == 0;
  // A device or a pipe is written to as it is: there is no edition in it to keep.
  if (listing_there && !listing_is_file) {
    return index + (index_there ? " is kept as it was" : " is not written") + " (" + listing +
           " is no file, and is written straight to)";
  }
  if (!listing_there && !index_there) return "no edition is written, and there was none before";
  return listing + " and " + index + " are kept as they were";
}

}  // namespace indexer
