// The BLT file read as DOS text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "indexer/bulletin.h"
#include "listing/dos_error.h"
#include "tests/indexer/index_run.h"

namespace {

using indexer_test::TempFolder;

// The lines, and the first line holding a CR that ends no line (0 for none).
std::vector<std::string> read_lines(const std::string& bytes, std::int64_t* lone_cr_line = nullptr) {
  // The name is relative, so every test makes a TempFolder before it calls this. The bytes are
  // written as given, NUL and Ctrl-Z included.
  test::write_file("b.blt", bytes);
  // The reader's state belongs to the namespace and not to an object, so it is reset before the
  // open and again after the last line.
  indexer::bulletin_reset();
  EXPECT_EQ(indexer::bulletin_open("b.blt"), 0);
  std::vector<std::string> lines;
  indexer::BulletinLine line;
  // The end is asked for before each read, so an empty file gives no lines at all, while "\r\n"
  // gives one empty line.
  while (!indexer::bulletin_at_end()) {
    indexer::bulletin_read_line(line);
    lines.push_back(line.str());
  }
  // Copied before the reset below, while the note still belongs to this file.
  if (lone_cr_line != nullptr) *lone_cr_line = indexer::bulletin_notes.lone_cr_line;
  indexer::bulletin_reset();
  return lines;
}

// A row that leaves out lone_cr_line expects 0: every CR in it ended a line or stood last in the
// file.
struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  std::int64_t lone_cr_line = 0;
};

// A first line that fills the first read but for its last byte, so that
// the next byte starts the second read.
const std::string to_read_end(indexer::bulletin_read_size - 1, 'w');

// GoogleTest finds this by argument-dependent lookup and shows a failing row by its name instead
// of dumping the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const std::string x80(80, 'x');

const LineCase line_cases[] = {
    {"empty file", "", {}},
    {"one empty line", "\r\n", {""}},
    {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
    {"lone LF", "ab\ncd\n", {"ab", "cd"}},
    {"no line end on the last line", "ab\r\ncd", {"ab", "cd"}},
    {"a CR not before LF is a character", "a\rb\r\n", {"a\rb"}, 1},
    {"CR just before the end", "ab\r", {"ab"}},
    {"a CR alone on the second line", "ab\r\nc\rd\r\ne\r\n", {"ab", "c\rd", "e"}, 2},
    {"CR CR LF keeps one CR", "ab\r\r\n", {"ab\r"}, 1},
    {"lines ending in CR alone are one line", "ab\rcd\ref\r", {"ab\rcd\ref"}, 1},
    {"CR LF across two reads", to_read_end + "\r\nz\r\n", {std::string(80, 'w'), "z"}},
    {"a CR alone at the end of a read", to_read_end + "\rz\r\n", {std::string(80, 'w')}, 1},
    {"Ctrl-Z ends the file mid-line",
     "ab\r\ncd\x1a"
     "ef\r\n",
     {"ab", "cd"}},
    {"Ctrl-Z at a line start",
     "ab\r\n\x1a"
     "cd\r\n",
     {"ab"}},
    {"80 characters are kept whole", x80 + "\r\nz\r\n", {x80, "z"}},
    {"79 characters and the CR", std::string(79, 'x') + "\r\n", {std::string(79, 'x')}},
    {"a longer line is cut and the rest skipped", x80 + "yyyy\r\nz\r\n", {x80, "z"}},
    {"a 10,000-byte line", std::string(10000, 'q') + "\r\nz\r\n", {std::string(80, 'q'), "z"}},
    {"a line longer than the read buffer",
     std::string(200000, 'q') + "\r\n" + std::string(70000, 'r') + "\r\nz",
     {std::string(80, 'q'), std::string(80, 'r'), "z"}},
    {"bytes pass unchanged", std::string("\xb3\x00\xff", 3) + "\r\n", {std::string("\xb3\x00\xff", 3)}},
};

class BulletinLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(BulletinLines, SplitAsDosText) {
  TempFolder folder;
  // No row expects -1, so a note that was never copied out cannot pass for 0.
  std::int64_t lone_cr_line = -1;
  EXPECT_EQ(read_lines(GetParam().bytes, &lone_cr_line), GetParam().lines);
  EXPECT_EQ(lone_cr_line, GetParam().lone_cr_line);
}

INSTANTIATE_TEST_SUITE_P(Texts, BulletinLines, ::testing::ValuesIn(line_cases),
                         [](const ::testing::TestParamInfo<LineCase>& row) {
                           // Test names may hold only letters, digits and underscores, so the
                           // row's number is used and not its name.
                           return "case" + std::to_string(row.index);
                         });

TEST(BulletinOpen, FindsANameWrittenInAnotherCase) {
  TempFolder folder;
  test::write_file("BLT1", "ab\r\n");
  indexer::bulletin_reset();
  EXPECT_EQ(indexer::bulletin_open("blt1"), 0);
  // Asked with the name on disk, to show that the open file is BLT1 itself.
  EXPECT_TRUE(indexer::bulletin_is_file("BLT1"));
  indexer::bulletin_reset();
}

TEST(BulletinOpen, FailuresGiveDosErrorNumbers) {
  TempFolder folder;
  test::write_file("plain", "x");
  indexer::bulletin_reset();
  // In turn: no such name in a folder that exists, a folder that does not exist, a plain file used
  // as a folder, and a folder opened as a file.
  EXPECT_EQ(indexer::bulletin_open("missing"), listing::error_file_not_found);
  EXPECT_EQ(indexer::bulletin_open("nodir/blt1"), listing::error_path_not_found);
  EXPECT_EQ(indexer::bulletin_open("plain/blt1"), listing::error_path_not_found);
  EXPECT_EQ(indexer::bulletin_open("."), listing::error_access_denied);
  indexer::bulletin_reset();
}

}  // namespace
