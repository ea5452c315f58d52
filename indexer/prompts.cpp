#include "indexer/prompts.h"

#include <string>
#include <string_view>

#include "indexer/console.h"

namespace indexer {

namespace {

struct Question {
  int row;  // of the question; its default line and the answer follow below it
  std::string_view question;
  std::string_view default_note;
  std::string_view default_name;
};

constexpr Question blt_question{10, "Enter the entire path/file name of the BLT file",
                                "BLT1  is the default name", "blt1"};
constexpr Question listing_question{
    14, "Enter the entire path/file name of the File to be used by the door",
    "RINGVALE.TXT  is the default", "ringvale.txt"};

FileName ask(const Question& q) {
  console_go_to(10, q.row);
  console_set_colour(colour_cyan);
  console_write(q.question);
  console_new_line();
  console_go_to(20, q.row + 1);
  console_set_colour(colour_white);
  console_write(q.default_note);
  console_new_line();
  console_go_to(10, q.row + 2);
  console_set_colour(colour_yellow);
  std::string answer = console_read_line(file_name_capacity);
  return answer.empty() ? FileName(q.default_name) : FileName(answer);
}

}  // namespace

void ask_file_names() {
  console_set_colour(colour_cyan);
  console_clear_screen();
  blt_file_name = ask(blt_question);
  listing_file_name = ask(listing_question);
  console_clear_screen();
}

void prompts_reset() {
  blt_file_name.clear();
  listing_file_name.clear();
}

}  // namespace indexer
