// Bulletins larger than the read buffer: lines are handed on from the buffer
// itself, so an entry whose lines meet the end of a read must still keep its
// own bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "indexer/bulletin.h"
#include "tests/indexer/index_run.h"

namespace {

using indexer_test::build_index;
using indexer_test::IndexRun;

constexpr int boards = 4000;  // 140 KB, past any read of the buffer
constexpr int boards_per_code = 100;

std::string number(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "%06d", i);
  return text;
}

std::string code_of(int i) { return std::to_string(201 + i / boards_per_code); }
std::string first_line(int i) { return "(" + code_of(i) + ") board " + number(i); }
std::string second_line(int i) { return "second " + number(i); }

// Every entry has the same length, so shifting the bulletin by one byte up to
// an entry's length puts the end of a read at every place in an entry: inside
// either line, on its CR or its LF, and right after it.
TEST(ScanAcrossReads, EveryEntryKeepsItsOwnLinesWhereverAReadEnds) {
  std::string entries;
  for (int i = 0; i < boards; ++i) entries += first_line(i) + "\r\n" + second_line(i) + "\r\n";
  const int entry_length = static_cast<int>(entries.size()) / boards;
  for (int shift = 0; shift <= entry_length; ++shift) {
    std::string header(static_cast<std::size_t>(shift), '=');
    IndexRun run = build_index(header + "\r\n" + entries);
    ASSERT_EQ(run.exit_code, 0) << "shift " << shift;
    ASSERT_EQ(run.records.size(), static_cast<std::size_t>(boards)) << "shift " << shift;
    ASSERT_EQ(run.entries.size(), static_cast<std::size_t>(boards / boards_per_code)) << "shift " << shift;
    for (int i = 0; i < boards; ++i) {
      const listing::ListingRecord& r = run.records[static_cast<std::size_t>(i)];
      ASSERT_EQ(r.area_code, code_of(i)) << "shift " << shift << ", board " << i;
      ASSERT_EQ(r.line_1, first_line(i)) << "shift " << shift << ", board " << i;
      ASSERT_EQ(r.line_2, second_line(i)) << "shift " << shift << ", board " << i;
    }
    for (int g = 0; g < boards / boards_per_code; ++g) {
      const listing::IndexEntry& e = run.entries[static_cast<std::size_t>(g)];
      ASSERT_EQ(e.area_code, code_of(g * boards_per_code)) << "shift " << shift;
      ASSERT_EQ(e.first_record, g * boards_per_code) << "shift " << shift;
    }
  }
}

// Separators and the marker are seen while the reader looks for a line's
// end, in the buffer or in the pieces of a line that a read cuts: a read
// ending anywhere in these lines must not change what they are taken for.
TEST(ScanAcrossReads, SeparatorsAndTheMarkerAreSeenWhereverAReadEnds) {
  const std::string marker = "*** International Numbers Follow ***";
  const std::string lines = "(201) a\r\nb\r\n(999) -----\r\n(202) c\r\nd\r\n" + marker + "\r\n+44 e\r\nf\r\n";
  const std::vector<std::string> codes = {"201", "202", "000"};
  for (std::size_t cut = 0; cut <= lines.size(); ++cut) {
    // A long first line puts the end of the first read `cut` bytes in.
    std::string header(indexer::bulletin_read_size - 2 - cut, '=');
    IndexRun run = build_index(header + "\r\n" + lines);
    ASSERT_EQ(run.exit_code, 0) << "cut " << cut;
    ASSERT_EQ(run.records.size(), codes.size()) << "cut " << cut;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(run.records[i].area_code, codes[i]) << "cut " << cut << ", record " << i;
    }
    EXPECT_EQ(run.records[2].line_1, marker) << "cut " << cut;
  }
}

}  // namespace
