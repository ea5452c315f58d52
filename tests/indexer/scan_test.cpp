// Small bulletins against the records, index entries and totals they give.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "indexer/run_error.h"
#include "indexer/scan.h"
#include "tests/indexer/index_run.h"

namespace {

using indexer_test::build_index;
using indexer_test::dos_text;
using indexer_test::IndexRun;

// Expected form of a stored listing record. The table test copies each record the run gives into
// this type, so that whole vectors can be compared and printed in one step.
struct Record {
  std::string area_code;
  std::string line_1;
  std::string line_2;
  // EXPECT_EQ on two vectors needs equality of their elements; the defaulted operator compares
  // every member, so a member added here is compared too.
  bool operator==(const Record&) const = default;
};

// Expected index entry: a code and the zero-based position of its group's first record. Two
// records under 201 followed by one under 202 give {"201", 0} and {"202", 2}.
struct Entry {
  std::string area_code;
  int first_record;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Record. Without it a failed comparison would show raw bytes instead of the three fields.
std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << "{" << r.area_code << " | " << r.line_1 << " | " << r.line_2 << "}";
}
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.area_code << " @" << e.first_record << "}";
}

// One row of the table. Rows are filled by position, so the order of the members here must match
// the order of the braces in scan_cases.
struct ScanCase {
  const char* name;
  std::string bulletin;
  std::vector<Record> records;
  std::vector<Entry> entries;
};

// GoogleTest prints a parameter through this when it reports a test. Only the name is written, as
// one bulletin holds a line of 200000 characters.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// This and long_line are built at run time and used by scan_cases, so both must stay defined above
// it: initialisation within a file follows the order of definition.
const std::string marker = "*** International Numbers Follow ***";
// 106 characters, 6 of prefix and 100 of x, so a cut to 79 keeps the prefix and 73 x's.
const std::string long_line = "(201) " + std::string(100, 'x');

// Each row gives a name, the bulletin, the records expected and the index entries expected.
// Entries follow runs of a code, not distinct codes: 201, 201, 202, 201 gives entries at 0, 2 and
// 3, with 201 listed twice.
const ScanCase scan_cases[] = {
    {"an index entry at every change of code, in file order",
     dos_text({"(201) a", "a2", "(201) b", "b2", "(202) c", "c2", "(201) d", "d2"}),
     {{"201", "(201) a", "a2"}, {"201", "(201) b", "b2"}, {"202", "(202) c", "c2"}, {"201", "(201) d", "d2"}},
     {{"201", 0}, {"202", 2}, {"201", 3}}},

    {"801 boards before any other code are dropped, later ones taken",
     dos_text({"(801) a", "a2", "(801) b", "b2", "(201) c", "c2", "(801) d", "d2"}),
     {{"201", "(201) c", "c2"}, {"801", "(801) d", "d2"}},
     {{"201", 0}, {"801", 1}}},

    {"the line after a dropped 801 board is scanned as an ordinary line",
     dos_text({"(801) a", "(202) b", "b2"}),
     {{"202", "(202) b", "b2"}},
     {{"202", 0}}},

    {"the last line of the file is never an entry",
     dos_text({"(201) a", "a2", "(202) b"}),
     {{"201", "(201) a", "a2"}},
     {{"201", 0}}},

    {"Ctrl-Z ends the file, so the line before it is the last",
     dos_text({"(201) a", "a2", "(202) b"}) + "\x1a" + dos_text({"(203) c", "c2"}),
     {{"201", "(201) a", "a2"}},
     {{"201", 0}}},

    {"a separator read as a second line is kept",
     dos_text({"(201) a", "-----", "(202) b", "b2"}),
     {{"201", "(201) a", "-----"}, {"202", "(202) b", "b2"}},
     {{"201", 0}, {"202", 1}}},

    {"a separator line is skipped even in entry shape",
     dos_text({"(201)-----", "x", "(202) b", "b2"}),
     {{"202", "(202) b", "b2"}},
     {{"202", 0}}},

    {"five dashes in a row anywhere make a separator, four do not",
     dos_text(
         {"(201) a ---- b", "a2", "xy-----", "(202) b", "b2", "(203) -x-----", "c2", "(204) --- -- ----", "d2"}),
     {{"201", "(201) a ---- b", "a2"}, {"202", "(202) b", "b2"}, {"204", "(204) --- -- ----", "d2"}},
     {{"201", 0}, {"202", 1}, {"204", 2}}},

    {"a separator line holding the marker does not start the international section",
     dos_text({"----- " + marker + " -----", "(201) a", "a2"}),
     {{"201", "(201) a", "a2"}},
     {{"201", 0}}},

    {"the bracket shape is exact",
     dos_text({"(2012) a", "b", "(20) x", "y", " (201) c", "d", "(abc) e", "f", "(201)", "g"}),
     {{"abc", "(abc) e", "f"}, {"201", "(201)", "g"}},
     {{"abc", 0}, {"201", 1}}},

    {"long lines are cut to 79",
     dos_text({long_line, std::string(100, 'y')}),
     {{"201", long_line.substr(0, 79), std::string(79, 'y')}},
     {{"201", 0}}},

    {"a first line outlasts a second line longer than all the read buffers",
     dos_text({"(201) x", std::string(200000, 'q'), "(202) y", "z"}),
     {{"201", "(201) x", std::string(79, 'q')}, {"202", "(202) y", "z"}},
     {{"201", 0}, {"202", 1}}},

    {"from the marker on, lines pair up; blank lines count and separators do not",
     dos_text({"(201) a", "a2", "  " + marker + "  ", "", "+44 x", "x2", "-----", "+49 y", "y2", "*** End ***"}),
     {{"201", "(201) a", "a2"}, {"000", "  " + marker + "  ", ""}, {"000", "+44 x", "x2"}, {"000", "+49 y", "y2"}},
     {{"201", 0}, {"000", 1}}},

    {"in the international section an entry-shaped second line starts a further record",
     dos_text({marker, "(044) x", "(033) y", "z", "z2"}),
     {{"000", marker, "(044) x"}, {"000", "(044) x", "(033) y"}, {"000", "z", "z2"}},
     {{"000", 0}}},

    {"the international group follows an 801-only list",
     dos_text({"(801) a", "a2", marker, "+44 x", "x2"}),
     {{"000", marker, "+44 x"}},
     {{"000", 0}}},
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

// Runs the indexer once for each row and checks three results of that run: the records, the index
// entries and the two totals on the screen.
TEST_P(ScanTable, GivesItsRecordsAndEntries) {
  const ScanCase& c = GetParam();
  IndexRun run = build_index(c.bulletin);
  // Stops the row here on failure and shows the console text, since the output of a failed run
  // would only add misleading mismatches.
  ASSERT_EQ(run.exit_code, 0) << run.screen;
  std::vector<Record> records;
  for (const auto& r : run.records) records.push_back({r.area_code, r.line_1, r.line_2});
  std::vector<Entry> entries;
  for (const auto& e : run.entries) entries.push_back({e.area_code, e.first_record});
  EXPECT_EQ(records, c.records);
  EXPECT_EQ(entries, c.entries);
  // The count is padded on the left to 6 columns after two spaces of label: 3 entries give five
  // spaces and "3". The subtraction is unsigned, so it holds for counts of up to six digits.
  std::string totals = "Total number of Area codes processed  " +
                       std::string(6 - std::to_string(c.entries.size()).size(), ' ') +
                       std::to_string(c.entries.size());
  EXPECT_NE(run.screen.find(totals), std::string::npos) << run.screen;
  // Only the tail of the printed label is searched for; the full line begins "Total number of
  // PCBoard".
  std::string records_total = "Bulletin Board records processed  " +
                              std::string(6 - std::to_string(c.records.size()).size(), ' ') +
                              std::to_string(c.records.size());
  EXPECT_NE(run.screen.find(records_total), std::string::npos) << run.screen;
}

INSTANTIATE_TEST_SUITE_P(Bulletins, ScanTable, ::testing::ValuesIn(scan_cases),
                         [](const ::testing::TestParamInfo<ScanCase>& row) {
                           // GoogleTest allows only letters, digits and underscores in a test
                           // name, so "Ctrl-Z ends" becomes "Ctrl_Z_ends". Row names must still
                           // differ after this change, as duplicate test names are rejected.
                           std::string name;
                           for (const char* p = row.param.name; *p != '\0'; ++p) {
                             // The cast is needed because std::isalnum is undefined for a negative
                             // char.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// The whole plain-text console of a run: prompts, echoed answers, 13 codes a
// row and the totals in 6 columns.
TEST(ScanScreen, CodesRunThirteenToARowAndTotalsAreRightAligned) {
  // Fourteen codes with one board each: one more than a row holds, so the wrap shows, and both
  // totals come to 14.
  std::string bulletin;
  for (int code = 201; code <= 214; ++code) {
    bulletin += dos_text({"(" + std::to_string(code) + ") board", "second"});
  }
  IndexRun run = build_index(bulletin);
  ASSERT_EQ(run.exit_code, 0);
  std::string row;
  // Three spaces follow every code, the last in a row included, which is why the expected text has
  // them before each line end.
  for (int code = 201; code <= 213; ++code) row += std::to_string(code) + "   ";
  EXPECT_EQ(run.screen,
            "Enter the entire path/file name of the BLT file\n"
            "BLT1  is the default name\n"
            "b.blt\n"
            "Enter the entire path/file name of the File to be used by the door\n"
            "RINGVALE.TXT  is the default\n"
            "out.dat\n"
            "Building Area Code Index........\n"
            "\n" +
                row +
                "\n"
                "214   \n"
                "\n"
                "\n"
                "Total number of Area codes processed      14\n"
                "\n"
                "Total number of PCBoard Bulletin Board records processed      14\n");
}

// Positions in ac.idx are 16-bit: the last one is usable (a group past it is
// refused; see the program's failure table).
TEST(ScanPositions, TheLastStorablePositionIsWritten) {
  // The 201 group fills positions 0 to 32766, so the 202 group starts at 32767, the largest signed
  // 16-bit value.
  std::string bulletin;
  for (int i = 0; i < 32767; ++i) bulletin += "(201) x\r\ny\r\n";
  bulletin += "(202) x\r\ny\r\n";
  IndexRun run = build_index(bulletin);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.entries.size(), 2u);
  EXPECT_EQ(run.entries[1].first_record, 32767);
  // The number of records may pass the limit; only the position where a group starts has to fit.
  EXPECT_EQ(run.records.size(), 32768u);
}

// All 40000 boards share one code, so the single group starts at 0 and no large position needs
// storing, while the record count is beyond what a signed 16-bit counter could hold.
TEST(ScanPositions, TotalsPastThemStayRight) {
  std::string bulletin;
  for (int i = 0; i < 40000; ++i) bulletin += "(201) x\r\ny\r\n";
  IndexRun run = build_index(bulletin);
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.records.size(), 40000u);
  // Five digits in 6 columns leave one space of padding, which with the label's two makes the
  // three spaces here.
  EXPECT_NE(run.screen.find("records processed   40000\n"), std::string::npos);
}

}  // namespace
