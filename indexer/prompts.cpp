/*
 * Settles the two file names and leaves them in globals that ringindex_run reads. They come either
 * from take_file_names, which also sets the flag that stops the questions, or from ask_file_names,
 * which puts two fixed questions through ask.
 */
#include "indexer/prompts.h"

#include <string>
#include <string_view>

#include "indexer/run_error.h"
#include "indexer/screen.h"

namespace indexer {

namespace {

struct Question {
  int row;  // of the question; its default line and the answer follow below it
  std::string_view question;
  std::string_view default_note;
  std::string_view default_name;
  std::string_view what;  // the file asked for, in a refusal
};

// Each question takes three rows, 10 to 12 here and 14 to 16 for the listing. default_note is only
// shown; an empty answer takes default_name.
constexpr Question blt_question{10, "Enter the entire path/file name of the BLT file", "BLT1  is the default name",
                                default_blt_file_name, "the BLT file"};
constexpr Question listing_question{14, "Enter the entire path/file name of the File to be used by the door",
                                    "RINGVALE.TXT  is the default", default_listing_file_name, "the listing file"};

std::string ask(const Question& q) {
  screen_go_to(10, q.row);
  screen_set_colour(colour_cyan);
  screen_write(q.question);
  screen_new_line();
  screen_go_to(20, q.row + 1);
  screen_set_colour(colour_white);
  screen_write(q.default_note);
  screen_new_line();
  screen_go_to(10, q.row + 2);
  screen_set_colour(colour_yellow);
  std::string answer = screen_read_line(file_name_capacity);
  // 30 characters pass and 31 are refused. The test relies on screen_read_line handing back more
  // than the capacity when more was typed.
  if (answer.size() > file_name_capacity) {
    screen_end_line();
    throw RunError{error_usage,
                   {},
                   "the name typed for " + std::string(q.what) + " is longer than " +
                       std::to_string(file_name_capacity) +
                       " characters; type a shorter one, or give the names on the command "
                       "line: ringindex BULLETIN [LISTING]"};
  }
  return answer.empty() ? std::string(q.default_name) : answer;
}

}  // namespace

void ask_file_names() {
  screen_set_colour(colour_cyan);
  screen_clear_screen();
  blt_file_name = ask(blt_question);
  // If this answer is refused, blt_file_name is already set while listing_file_name keeps its
  // earlier value.
  listing_file_name = ask(listing_question);
  screen_clear_screen();
}

void take_file_names(std::string_view blt_name, std::string_view listing_name) {
  blt_file_name = blt_name;
  listing_file_name = listing_name.empty() ? default_listing_file_name : listing_name;
  file_names_given = true;
}

// Forgets names given on the command line too, so take_file_names has to come after it.
void prompts_reset() {
  blt_file_name.clear();
  listing_file_name.clear();
  file_names_given = false;
}

}  // namespace indexer
