// The two record layouts, byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "listing/records.h"

namespace {

using listing::IndexEntry;
using listing::ListingRecord;

// Each field is a length byte followed by its text: the area code at 0 to 3, the first line at 4
// to 83, the second at 84 to 163. expected starts out all zero, so comparing whole arrays also
// catches stray bytes in the unused room.
TEST(ListingRecordBytes, FieldsStandAtTheirOffsetsAndUnusedBytesAreZero) {
  listing::ListingBytes bytes = listing::encode_listing_record({"201", "abc", ""});
  listing::ListingBytes expected{};
  expected[0] = 3;
  expected[1] = '2';
  expected[2] = '0';
  expected[3] = '1';
  expected[4] = 3;
  expected[5] = 'a';
  expected[6] = 'b';
  expected[7] = 'c';
  expected[84] = 0;
  EXPECT_EQ(bytes, expected);
}

TEST(ListingRecordBytes, LongTextsAreCutToTheirCapacity) {
  std::string line(100, 'x');
  // This is 80 characters, one over capacity, so exactly one Z survives. It lands at 85 + 78 =
  // 163, the last byte of the field.
  std::string second = std::string(78, 'y') + "ZZ";
  listing::ListingBytes bytes = listing::encode_listing_record({"2012", line, second});
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[4], 79);
  EXPECT_EQ(bytes[83], 'x');
  EXPECT_EQ(bytes[84], 79);  // the second line starts right after the first's 79 characters
  EXPECT_EQ(bytes[85], 'y');
  EXPECT_EQ(bytes[163], 'Z');
  ListingRecord back = listing::decode_listing_record(bytes);
  EXPECT_EQ(back.area_code, "201");
  EXPECT_EQ(back.line_1, std::string(79, 'x'));
  EXPECT_EQ(back.line_2, std::string(78, 'y') + "Z");
}

// Lengths of 255 and 200 are limited to the capacities 3 and 79. The second line is unharmed
// because it is found by its fixed offset, not by adding up the lengths before it.
TEST(ListingRecordBytes, ADamagedLengthByteReadsNoFurtherThanItsField) {
  listing::ListingBytes bytes = listing::encode_listing_record({"201", "first", "second"});
  bytes[0] = 255;
  bytes[4] = 200;
  ListingRecord back = listing::decode_listing_record(bytes);
  EXPECT_EQ(back.area_code.size(), 3u);
  EXPECT_EQ(back.line_1.size(), 79u);
  EXPECT_EQ(back.line_2, "second");
  // listing_lines gives the lines without a full decode and must apply the same limits, or the two
  // ways of reading a damaged record would disagree.
  listing::ListingLines lines = listing::listing_lines(bytes);
  EXPECT_EQ(std::string(lines.line_1.begin(), lines.line_1.end()), back.line_1);
  EXPECT_EQ(std::string(lines.line_2.begin(), lines.line_2.end()), "second");
}

// Bytes above 0x7F and control bytes such as 0x01 are stored as they are, with no character set
// conversion in either direction.
TEST(ListingRecordBytes, CharactersPassUnchanged) {
  std::string high = "\xb3\xc4\x01 caf\x82";
  ListingRecord back = listing::decode_listing_record(listing::encode_listing_record({"000", high, high}));
  EXPECT_EQ(back.line_1, high);
  EXPECT_EQ(back.line_2, high);
}

// A position and the two bytes it must become, low byte first: 0x1234 is stored as 34 12, and -1
// as FF FF.
struct EntryCase {
  std::int16_t first_record;
  std::uint8_t low;
  std::uint8_t high;
};

TEST(IndexEntryBytes, PositionIsSigned16BitLittleEndian) {
  const EntryCase cases[] = {
      {0, 0x00, 0x00}, {2, 0x02, 0x00}, {0x1234, 0x34, 0x12}, {32767, 0xFF, 0x7F}, {-1, 0xFF, 0xFF},
  };
  for (const EntryCase& c : cases) {
    listing::IndexBytes bytes = listing::encode_index_entry({"212", c.first_record});
    listing::IndexBytes expected{3, '2', '1', '2', c.low, c.high};
    EXPECT_EQ(bytes, expected) << c.first_record;
    IndexEntry back = listing::decode_index_entry(bytes);
    EXPECT_EQ(back.area_code, "212");
    EXPECT_EQ(back.first_record, c.first_record);
  }
}

// The position stays at bytes 4 and 5 even when the area code is empty; the three unused
// characters are zero.
TEST(IndexEntryBytes, ShortAreaCodeKeepsItsLength) {
  listing::IndexBytes bytes = listing::encode_index_entry({"", 7});
  listing::IndexBytes expected{0, 0, 0, 0, 7, 0};
  EXPECT_EQ(bytes, expected);
}

}  // namespace
