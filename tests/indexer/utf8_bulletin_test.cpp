// Bulletins written in UTF-8: read as UTF-8 when the whole file is, turned
// into the listing's CP437; every other bulletin byte for byte as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage/cp437.h"
#include "indexer/bulletin.h"
#include "tests/indexer/index_run.h"

namespace {

using indexer::BulletinCharset;
using indexer_test::build_index;
using indexer_test::dos_text;

// A bulletin of one board: its two lines, as they are in the listing.
struct Board {
  std::string line_1, line_2;
};

struct BulletinCase {
  const char* name;
  std::string bulletin;
  BulletinCharset charset;
  bool utf8;  // read as UTF-8
  Board want;
};

const std::string e_acute_utf8 = "\xC3\xA9";
const std::string cafe_cp437 =
    "(514) Caf\x82 \x90lectrique \xB3 Montr\x82"
    "al";
const std::string cafe_utf8 =
    "(514) Caf\xC3\xA9 \xC3\x89lectrique \xE2\x94\x82 Montr\xC3\xA9"
    "al";
// 90 characters, every third an accented one: the cut counts characters.
std::string accented(std::string_view letter, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += i % 3 == 0 ? std::string(letter) : std::string("x");
  return text;
}

const BulletinCase cases[] = {
    {"UTF-8 becomes CP437",
     dos_text({cafe_utf8,
               "Qu\xC3\xA9"
               "bec",
               "end"}),
     BulletinCharset::automatic,
     true,
     {cafe_cp437,
      "Qu\x82"
      "bec"}},
    {"CP437 stays as it is",
     dos_text({cafe_cp437,
               "Qu\x82"
               "bec",
               "end"}),
     BulletinCharset::automatic,
     false,
     {cafe_cp437,
      "Qu\x82"
      "bec"}},
    {"mixed: a CP437 byte makes the whole file CP437",
     dos_text({cafe_utf8,
               "Qu\x82"
               "bec",
               "end"}),
     BulletinCharset::automatic,
     false,
     {cafe_utf8.substr(0, 79),
      "Qu\x82"
      "bec"}},
    {"a character cut short at the end is no UTF-8",
     dos_text({cafe_utf8, "b", "end"}) + "\xC3",
     BulletinCharset::automatic,
     false,
     {cafe_utf8, "b"}},
    {"forced CP437 keeps UTF-8 bytes",
     dos_text({cafe_utf8, "b", "end"}),
     BulletinCharset::cp437,
     false,
     {cafe_utf8, "b"}},
    {"forced UTF-8: bytes that are not UTF-8 become ?",
     dos_text({"(514) Caf\x82", "b", "end"}),
     BulletinCharset::utf8,
     true,
     {"(514) Caf?", "b"}},
    {"the cut counts characters",
     dos_text({"(514) " + accented(e_acute_utf8, 90), "b", "end"}),
     BulletinCharset::automatic,
     true,
     {"(514) " + accented("\x82", 73), "b"}},
    {"characters CP437 lacks get stand-ins",
     dos_text({"(514) Joe\xE2\x80\x99s \xE2\x82\xAC S\xC3\xA3o \xE2\x80\x94 x", "b", "end"}),
     BulletinCharset::automatic,
     true,
     {"(514) Joe's ? Sao - x", "b"}},
    {"the byte-order mark is dropped",
     "\xEF\xBB\xBF" + dos_text({cafe_utf8, "b", "end"}),
     BulletinCharset::automatic,
     true,
     {cafe_cp437, "b"}},
    {"ASCII is ASCII",
     dos_text({"(514) plain", "b", "end"}),
     BulletinCharset::automatic,
     false,
     {"(514) plain", "b"}},
};

class Utf8Bulletins : public ::testing::TestWithParam<BulletinCase> {};

TEST_P(Utf8Bulletins, GiveTheirListing) {
  const BulletinCase& c = GetParam();
  indexer_test::IndexRun run = build_index(c.bulletin, c.charset);
  ASSERT_EQ(run.exit_code, 0) << run.screen;
  EXPECT_EQ(run.read_as_utf8, c.utf8);
  ASSERT_EQ(run.records.size(), 1u);
  EXPECT_EQ(run.records[0].line_1, c.want.line_1);
  EXPECT_EQ(run.records[0].line_2, c.want.line_2);
}

INSTANTIATE_TEST_SUITE_P(Bulletins, Utf8Bulletins, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<BulletinCase>& row) {
                           return "case" + std::to_string(row.index);
                         });

// The same bulletin in CP437 and in UTF-8: the same two files, byte for byte.
// Every byte past ASCII is in it, and it is long enough that the first of
// them comes in a later read than the first line, and lines cross reads.
TEST(Utf8Bulletin, GivesTheFilesItsCp437EditionGives) {
  std::string cp437;
  for (int board = 0; board < 4000; ++board) {
    cp437 += "(" + std::to_string(200 + board / 20) + ") Board " + std::to_string(board) + " ";
    if (board > 1500) cp437 += static_cast<char>(0x80 + board % 128);
    cp437 += std::string(static_cast<std::size_t>(board % 90), board > 1500 ? '\xC4' : '-') + "\r\n";
    cp437 += "Second line \xB3\r\n";
  }
  std::string utf8;
  for (char c : cp437) {
    auto b = static_cast<std::uint8_t>(c);
    utf8 += b >= 0x80 ? std::string(codepage::cp437_glyph(b)) : std::string(1, c);
  }
  std::string files[2];
  bool as_utf8[2];
  int i = 0;
  for (const std::string* bulletin : {&cp437, &utf8}) {
    indexer_test::TempFolder folder;
    test::write_file("b.blt", *bulletin);
    indexer_test::IndexRun run = indexer_test::run_here("b.blt\nout.dat\n");
    ASSERT_EQ(run.exit_code, 0);
    as_utf8[i] = run.read_as_utf8;
    files[i++] = test::read_file("out.dat") + test::read_file("ac.idx");
  }
  EXPECT_FALSE(as_utf8[0]);
  EXPECT_TRUE(as_utf8[1]);
  EXPECT_EQ(files[0].size(), files[1].size());
  EXPECT_TRUE(files[0] == files[1]);
}

// A byte that is no UTF-8 far past the first accented one, a read or more
// later, still makes the whole file CP437.
TEST(Utf8Bulletin, AFaultFarAheadMakesTheWholeFileCp437) {
  std::string bulletin = dos_text({cafe_utf8, "b"});
  for (int i = 0; i < 3000; ++i) bulletin += dos_text({"(201) x", "y"});
  bulletin += dos_text({"(202) Caf\x82", "z", "end"});
  indexer_test::IndexRun run = build_index(bulletin);
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.read_as_utf8);
  ASSERT_FALSE(run.records.empty());
  EXPECT_EQ(run.records[0].line_1, cafe_utf8);
  EXPECT_EQ(run.records.back().line_1, "(202) Caf\x82");
}

}  // namespace
