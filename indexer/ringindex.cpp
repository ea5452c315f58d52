/*
 * Runs the whole build: get the names, open the files, scan the bulletin, show the totals, close
 * the files. The scan leaves its counts and lists of oddities in globals of other modules, and the
 * functions here only turn those into text. Progress goes to the screen, while warnings and the
 * error report go to standard error once the screen is finished. A RunError from any step leads to
 * abandon_files and an exit code.
 */
#include "indexer/ringindex.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "codepage/cp437.h"
#include "indexer/addresses.h"
#include "indexer/bulletin.h"
#include "indexer/files.h"
#include "indexer/message_text.h"
#include "indexer/prompts.h"
#include "indexer/run_error.h"
#include "indexer/scan.h"
#include "indexer/screen.h"
#include "listing/records.h"

namespace indexer {

namespace {

void show_banner() {
  screen_set_colour(colour_light_red);
  screen_write("Building Area Code Index........");
  screen_new_line();
  screen_new_line();
  screen_set_colour(colour_yellow);
}

// Right-aligned in 6 columns; a larger count takes the room it needs.
std::string count_text(std::int64_t count) {
  // The longest 64-bit count has 20 characters with its sign, so 24 leave room for the null. 42 is
  // padded to "    42".
  char text[24];
  std::snprintf(text, sizeof text, "%6" PRId64, count);
  return text;
}

// Only for a bulletin that has them: an edition without addresses keeps its
// screen as it was.
void show_address_total() {
  if (address_count == 0) return;
  screen_write("Records with a telnet address  " + count_text(address_count));
  screen_new_line();
}

void show_totals() {
  screen_new_line();
  screen_set_colour(colour_white);
  screen_new_line();
  screen_new_line();
  screen_write("Total number of Area codes processed  " + count_text(area_code_count));
  screen_new_line();
  screen_new_line();
  screen_set_colour(colour_cyan);
  screen_write("Total number of PCBoard Bulletin Board records processed  " + count_text(record_count));
  screen_new_line();
  show_address_total();
  screen_set_colour(colour_white);
}

void to_standard_error(const std::string& line) {
  // Line and newline go out in a single write, then are flushed.
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// How the bulletin's bytes were read, where a sysop would have read them
// otherwise and a board is lost for it. Shown when the run fails too: a file
// whose lines end in CR alone lists no boards at all.
void show_reading_notes() {
  const BulletinNotes& notes = bulletin_notes;
  if (notes.mark_as_cp437) {
    to_standard_error("ringindex: warning: line 1: begins with a UTF-8 byte-order mark, read as CP437 as \"" +
                      shown_text(utf8_byte_order_mark) +
                      "\", so a board's first line there is not taken; remove the mark, or read the bulletin "
                      "as UTF-8 (--charset=utf8)");
  }
  if (notes.lone_crs == 0) return;
  const std::string line = "ringindex: warning: line " + std::to_string(notes.lone_cr_line) + ": ";
  // At least as many lone CRs as lines read means that CR is the file's line end: 300 CRs in a
  // file read as 1 line, say. Two lone CRs in 200 lines are strays and get the milder note below.
  // A one-line file with a single lone CR lands here as well.
  if (notes.lone_crs >= bulletin_line_number) {
    to_standard_error(line + "the lines end in CR alone, which ends no line (only LF or CR LF does): the file " +
                      "reads as " + std::to_string(bulletin_line_number) +
                      (bulletin_line_number == 1 ? " line" : " lines") +
                      " and its boards are not taken; save it with CR LF line ends");
    return;
  }
  std::string text = line +
                     "a CR with no LF after it ends no line: what follows it is read as the same line, and a "
                     "board there is not taken";
  // The note names one line; the total is added only when more lines are affected.
  if (notes.lone_cr_lines > 1) text += " (" + std::to_string(notes.lone_cr_lines) + " lines in all)";
  to_standard_error(text);
}

// The screen is ended and finished first, so that the report does not land in the middle of a
// screen line. The reading notes come before the error because they may explain it, as when CR
// line ends leave no boards to find.
void report(const RunError& error) {
  screen_end_line();
  screen_finish();
  show_reading_notes();
  to_standard_error(run_error_text(error) + "; " + last_edition_text(listing_file_name));
}

std::string code_point_text(char32_t code_point) {
  char text[16];
  // At least four digits, more when needed: U+00E9, but U+1F600.
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

// Characters of a UTF-8 bulletin that the listing shows otherwise.
void show_missing_characters() {
  for (const MissingCharacter& missing : missing_characters) {
    std::string what;
    // not_utf8 marks bytes that gave no character, so there is no code point to print.
    if (missing.code_point == not_utf8) {
      what = "bytes that are not UTF-8";
    } else {
      what = code_point_text(missing.code_point) + " \"";
      append_shown(what, missing.code_point);
      what += "\", which CP437 lacks,";
    }
    std::string line = "ringindex: warning: line " + std::to_string(missing.line) + ": " + what + " shown as \"" +
                       shown_text(std::string(1, static_cast<char>(missing.stand_in))) + "\"";
    if (missing.count > 1) line += " (" + std::to_string(missing.count) + " times in all)";
    to_standard_error(line);
  }
  if (more_missing > 0) {
    to_standard_error("ringindex: warning: " + std::to_string(more_missing) +
                      " more characters that CP437 lacks, of other kinds, shown as stand-ins");
  }
}

// Addresses the door would not connect to.
void show_malformed_addresses() {
  for (const MalformedAddress& bad : malformed_addresses)
    to_standard_error("ringindex: warning: line " + std::to_string(bad.line) + ": \"" + bad.text +
                      "\" is not telnet://HOST or telnet://HOST:PORT; callers cannot connect to it");
  // Addresses beyond those in the list are only counted, and share this one line.
  if (more_malformed > 0)
    to_standard_error("ringindex: warning: " + std::to_string(more_malformed) +
                      " more malformed telnet:// addresses");
  for (const LostAddress& lost : lost_addresses) {
    to_standard_error("ringindex: warning: line " + std::to_string(lost.line) + ": " +
                      (lost.length > 0
                           ? "a telnet address of " + std::to_string(lost.length) + " characters, longer than 255,"
                           : std::string("a telnet address that runs past what could be read again")) +
                      " is not kept; callers cannot connect to it");
  }
  if (more_lost > 0)
    to_standard_error("ringindex: warning: " + std::to_string(more_lost) + " more telnet addresses not kept");
}

// What the edition holds that callers will not be shown.
void show_warnings() {
  show_reading_notes();
  show_missing_characters();
  show_malformed_addresses();
  for (const RepeatedCode& repeated : repeated_codes) {
    to_standard_error("ringindex: warning: area code " + shown_text(repeated.code.view()) +
                      " is listed again from line " + std::to_string(repeated.line) +
                      "; a lookup shows only its first run");
  }
  if (!unreachable_codes.empty()) {
    std::string codes;
    // Each code brings its own leading blank, which is why the sentence below ends in "area codes"
    // without one.
    for (const AreaCode& code : unreachable_codes) codes += " " + shown_text(code.view());
    to_standard_error("ringindex: warning: " + std::to_string(area_code_count) +
                      " area-code groups, and the door keeps only the first " +
                      std::to_string(listing::door_index_entries) + "; callers will not find area codes" + codes);
  }
}

// An empty edition would leave every caller with nothing to look up.
void check_boards_found() {
  // Has to run after the scan has counted and before close_files, while the new edition can still
  // be abandoned.
  if (record_count > 0) return;
  throw RunError{error_no_boards, blt_file_name, "it lists no boards"};
}

}  // namespace

// Names from the command line must be taken before this call, or it asks for them. Only RunError
// is caught; any other exception passes through to the caller.
int ringindex_run() {
  try {
    if (!file_names_given) ask_file_names();
    open_files(blt_file_name, listing_file_name);
    show_banner();
    scan_bulletin();
    show_totals();
    check_boards_found();
    // Inside the try block, so a RunError while closing also abandons the new files and is
    // reported.
    close_files();
  } catch (const RunError& error) {
    // The last edition stays as it was.
    abandon_files();
    report(error);
    return error.code;
  }
  screen_finish();
  // Warnings do not change the exit code: an edition with unreachable area codes still returns 0.
  show_warnings();
  return 0;
}

// The modules keep their state in globals, so a second run in the same process would otherwise
// start with the counts, names and warnings of the first.
void ringindex_reset() {
  screen_reset();
  bulletin_reset();
  prompts_reset();
  files_reset();
  scan_reset();
  addresses_reset();
}

}  // namespace indexer
