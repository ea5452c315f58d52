// The PC character set against Unicode: every byte both ways, the case fold,
// and the UTF-8 reader on the forms the standard forbids.
#include "codepage/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using codepage::Utf8Reader;
using codepage::Utf8Step;

// The code points `bytes` reads as, with -1 for each invalid step.
std::vector<long> read_utf8(std::string_view bytes) {
  std::vector<long> out;
  Utf8Reader reader;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    switch (codepage::utf8_step(reader, static_cast<std::uint8_t>(bytes[i]))) {
      case Utf8Step::more: break;
      case Utf8Step::character: out.push_back(static_cast<long>(reader.code_point)); break;
      case Utf8Step::invalid: out.push_back(-1); break;
      case Utf8Step::cut_short:
        out.push_back(-1);
        --i;
        break;
    }
  }
  return out;
}

TEST(Cp437, EveryByteGoesToUnicodeAndBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t point = codepage::cp437_code_point(byte);
    std::string written;
    codepage::utf8_append(written, point);
    EXPECT_EQ(written, codepage::cp437_glyph(byte)) << b;
    EXPECT_EQ(read_utf8(written), std::vector<long>{static_cast<long>(point)}) << b;
    // Byte 0 draws as a blank; the control bytes have glyphs but are never
    // what a glyph turns back into.
    const int back = codepage::cp437_from_code_point(point);
    if (b == 0) {
      EXPECT_EQ(back, ' ');
    } else if (b < 0x20) {
      EXPECT_EQ(back, -1) << b;
    } else {
      EXPECT_EQ(back, b) << b;
      EXPECT_TRUE(seen.insert(point).second) << "two bytes share U+" << std::hex << static_cast<unsigned>(point);
    }
  }
}

TEST(Cp437, CodePointsItLacksHaveNoByte) {
  for (char32_t point : {0x00u, 0x1Bu, 0x80u, 0xC0u, 0x20ACu, 0x2019u, 0x1F600u, 0x10FFFFu}) {
    EXPECT_EQ(codepage::cp437_from_code_point(point), -1) << std::hex << static_cast<unsigned>(point);
  }
}

TEST(Cp437, CapitalsIncludeTheAccentedLettersThePcHas) {
  struct Row {
    std::uint8_t small, capital;
  };
  for (Row row : {Row{'a', 'A'}, Row{'z', 'Z'}, Row{0x82, 0x90}, Row{0x81, 0x9A}, Row{0x84, 0x8E}, Row{0x86, 0x8F},
                  Row{0x87, 0x80}, Row{0x91, 0x92}, Row{0x94, 0x99}, Row{0xA4, 0xA5}}) {
    EXPECT_EQ(codepage::cp437_upper(row.small), row.capital) << int{row.small};
    EXPECT_EQ(codepage::cp437_upper(row.capital), row.capital) << int{row.capital};
  }
  // No capital on the PC: left as it is.
  for (std::uint8_t b : {std::uint8_t{0x83}, std::uint8_t{0xA0}, std::uint8_t{'1'}, std::uint8_t{0xE1}}) {
    EXPECT_EQ(codepage::cp437_upper(b), b);
  }
}

TEST(Utf8Reader, ReadsCharactersAndRefusesForbiddenForms) {
  struct Row {
    const char* bytes;
    std::vector<long> want;
  };
  const Row rows[] = {
      {"Caf\xC3\xA9", {'C', 'a', 'f', 0xE9}},
      {"\xE2\x94\x82\xF0\x9F\x98\x80", {0x2502, 0x1F600}},
      {"\x80", {-1}},  // a continuation with no start
      {"\xC3"
       "A",
       {-1, 'A'}},                 // a start cut short
      {"\xC0\x80", {-1, -1}},      // overlong NUL
      {"\xE0\x80\x80", {-1}},      // overlong, found at its end
      {"\xED\xA0\x80", {-1}},      // a surrogate
      {"\xF4\x90\x80\x80", {-1}},  // past U+10FFFF
      {"\xF5", {-1}},
  };
  for (const Row& row : rows) EXPECT_EQ(read_utf8(row.bytes), row.want) << row.bytes;
}

}  // namespace
