/*
 * Checks the kit's small helpers for numbers, text, paths, host records, time and saved strings
 * against exact results, mostly from tables of cases. Many expectations pin limits: text cut at a
 * fixed length, integers reduced to 16 bits, reals held to the 32-bit range. Time is read from the
 * machine's clock, which tests set to a chosen moment or measure by elapsed milliseconds. The
 * fixture resets the shared machine and kit state before each test, and the delay table resets it
 * again for each row.
 */
#include "doorkit/support/helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/core/clock.h"
#include "machine/pc/video.h"
#include "tests/support/test_machine.h"

namespace {

class Helpers : public ::testing::Test {
 protected:
  // The yield test needs this: it expects multitasker to be 3 at the start, and a yield in an
  // earlier test would have left it at 2.
  void SetUp() override { test::reset_all(); }
};

TEST_F(Helpers, DigitsValueTakesEveryDigitInOrder) {
  struct Case {
    std::string_view text;
    std::int32_t value;
  };
  // Whatever is not a digit is skipped, the minus sign included, and the digits on either side are
  // joined: "12:34" gives 1234 and "-5" gives 5. Text without digits gives 0.
  const Case cases[] = {
      {"", 0},   {"abc", 0},      {"12:34", 1234}, {"-5", 5},
      {"-7", 7}, {"1,200", 1200}, {" 0042 ", 42},  {"2147483647", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(kit::digits_value(c.text), c.value) << c.text;

  // Only the first 128 characters are looked at.
  std::string long_text(128, 'x');
  EXPECT_EQ(kit::digits_value(long_text + "9"), 0);
  // The 9 is character 128 and still counts; the 8 after it does not.
  EXPECT_EQ(kit::digits_value(std::string(127, 'x') + "98"), 9);

  // The 16-bit forms keep the low 16 bits.
  EXPECT_EQ(kit::digits_value_int("65535"), -1);
  // 32768 is 0x8000, which is -32768 as a signed 16-bit number; 65537 is 0x10001, whose low word
  // is 1.
  EXPECT_EQ(kit::digits_value_int("32768"), -32768);
  EXPECT_EQ(kit::digits_value_word("65537"), 1);
  EXPECT_EQ(kit::digits_value_word("1440"), 1440);
}

TEST_F(Helpers, NumberTexts) {
  EXPECT_EQ(kit::int_text(-32768), "-32768");
  EXPECT_EQ(kit::int_text(0), "0");
  EXPECT_EQ(kit::int_text(32767), "32767");
  // The text is cut to its first eight characters, and a minus sign counts as one: -1234567 just
  // fits, while -12345678 loses its last digit.
  EXPECT_EQ(kit::long_text(987654321), "98765432");
  EXPECT_EQ(kit::long_text(-1234567), "-1234567");
  EXPECT_EQ(kit::long_text(-12345678), "-1234567");
  EXPECT_EQ(kit::long_text(86399), "86399");

  struct Two {
    int n;
    const char* text;
  };
  // Only the last two digits are kept, so 100 gives "00" and 2001 gives "01".
  for (const Two& t :
       {Two{0, "00"}, Two{7, "07"}, Two{10, "10"}, Two{99, "99"}, Two{100, "00"}, Two{126, "26"}, Two{2001, "01"}})
    EXPECT_EQ(kit::two_digits(t.n), t.text) << t.n;

  EXPECT_EQ(kit::hex_word(0), "0000");
  EXPECT_EQ(kit::hex_word(0x03F8), "03F8");
  EXPECT_EQ(kit::hex_word(0xABCD), "ABCD");
  EXPECT_EQ(kit::hex_word(0xFFFF), "FFFF");

  EXPECT_TRUE(kit::any_bit(0x81, 0x01));
  EXPECT_FALSE(kit::any_bit(0xF0, 0x0F));
}

TEST_F(Helpers, MicrosoftBinaryFormat) {
  struct Case {
    std::uint8_t bytes[8];
    double value;
    std::int32_t truncated;
  };
  // Byte 7 is the exponent, with 0x81 for a factor of 1; the top bit of byte 6 is the sign, and
  // its other bits start the mantissa after an implied leading one. For 0xA0, 0x82 the sign is
  // set, the mantissa is 1 + 0x20/0x80 = 1.25 and the factor is 2, which gives -2.5. The whole
  // number is cut towards zero, so -2.5 becomes -2 and -0.5 becomes 0.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0x00, 0x81}, 1.0, 1},           {{0, 0, 0, 0, 0, 0, 0x00, 0x8B}, 1024.0, 1024},
      {{0, 0, 0, 0, 0, 0, 0xA0, 0x82}, -2.5, -2},         {{0, 0, 0, 0, 0, 0, 0x40, 0x80}, 0.75, 0},
      {{0, 0, 0, 0, 0, 0, 0x80, 0x80}, -0.5, 0},          {{0, 0, 0, 0, 0, 0, 0x20, 0x84}, 10.0, 10},
      {{0, 0, 1, 0, 0, 0, 0x00, 0x81}, 1.0 + 0x1p-39, 1},  // the lowest mantissa bit
      {{0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x81}, 1.0, 1},      // bytes 0 and 1 are ignored
      {{0, 0, 0, 0, 0, 0, 0xFF, 0x00}, 0.0, 0},            // exponent 0 is zero
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(kit::mbf_to_real(c.bytes), c.value) << c.value;
    EXPECT_EQ(kit::mbf_to_long(c.bytes), c.truncated) << c.value;
  }
  // Far beyond 32 bits: held at the end of the range.
  const std::uint8_t huge[8] = {0, 0, 0, 0, 0, 0, 0x80, 0xC0};
  // The bytes stand for -2^63: sign bit set, empty mantissa, exponent 0xC0, which is 63 above
  // 0x81.
  EXPECT_EQ(kit::mbf_to_long(huge), INT32_MIN);
}

TEST_F(Helpers, TextShaping) {
  machine::ShortString<10> s = "Abc-xyz{}";
  kit::upper_case(s);
  EXPECT_EQ(s, "ABC-XYZ{}");
  // Only the letters a to z change; the byte 0xE4 stays as it is.
  EXPECT_EQ(kit::upper_case("mixed Case \xe4z"), "MIXED CASE \xe4Z");

  EXPECT_EQ(kit::trim_right("name  \t\r\n"), "name");
  EXPECT_EQ(kit::trim_right("  keep"), "  keep");
  // Leading control characters go along with blanks, while the trailing blank stays.
  EXPECT_EQ(kit::trim_left(" \x01\tname "), "name ");
  EXPECT_EQ(kit::trim_right("   "), "");

  struct Pad {
    std::string text;
    int n;
    std::string expected;
  };
  // The result has exactly n characters, padded or cut, with n held between 0 and 80: asking for
  // 200 gives "x" and 79 blanks.
  const Pad pads[] = {
      {"abc", 5, "abc  "},
      {"abcdef", 3, "abc"},
      {"abc", 0, ""},
      {"abc", -4, ""},
      {"x", 200, "x" + std::string(79, ' ')},
      {std::string(90, 'y'), 85, std::string(80, 'y')},
  };
  for (const Pad& p : pads) EXPECT_EQ(kit::pad_to(p.text, p.n), p.expected) << p.text << " " << p.n;
}

TEST_F(Helpers, JoinPath) {
  EXPECT_EQ(kit::join_path("C:\\PCB", "PCBOARD.SYS"), "C:\\PCB\\PCBOARD.SYS");
  EXPECT_EQ(kit::join_path("C:\\PCB\\", "PCBOARD.SYS"), "C:\\PCB\\PCBOARD.SYS");
  // An empty folder still gets the backslash, so the result points at the root and not at the
  // current folder.
  EXPECT_EQ(kit::join_path("", "PCBOARD.SYS"), "\\PCBOARD.SYS");
  std::string dir(45, 'd');
  // Paths are held to 50 characters: 45 for the folder, one backslash and the first four of the
  // name.
  EXPECT_EQ(kit::join_path(dir, "PCBOARD.SYS"), dir + "\\PCBO");
  EXPECT_EQ(kit::join3("C:\\PCB\\", "USERS", ".INF"), "C:\\PCB\\USERS.INF");
  // join3 puts no separator between its parts and has the same limit: 30 + 20 characters, and the
  // "c" is lost.
  EXPECT_EQ(kit::join3(std::string(30, 'a'), std::string(30, 'b'), "c"),
            std::string(30, 'a') + std::string(20, 'b'));
}

TEST_F(Helpers, ReplaceAll) {
  EXPECT_EQ(kit::replace_all("@USER@ and @USER@", "@USER@", "Ann"), "Ann and Ann");
  EXPECT_EQ(kit::replace_all("nothing here", "@X@", "y"), "nothing here");
  EXPECT_EQ(kit::replace_all("text", "", "y"), "text");
  // A replacement holding the word is replaced again, ten times in all.
  EXPECT_EQ(kit::replace_all("a", "a", "aa"), std::string(11, 'a'));
  // Each round replaces the first match, so "xa" becomes "xba", then "xbba", and after ten rounds
  // ten b's stand before the a.
  EXPECT_EQ(kit::replace_all("xa", "a", "ba"), "x" + std::string(10, 'b') + "a");
  // The result is held to 255 characters.
  EXPECT_EQ(kit::replace_all("a", "a", std::string(60, 'a')).size(), 255u);
}

TEST_F(Helpers, EnvFlagOn) {
  struct Case {
    const char* value;  // nullptr: not set
    bool on;
  };
  // Case does not matter, but the whole value must be "on": a trailing blank makes it off, and so
  // does an unset variable.
  const Case cases[] = {{"on", true},   {"On", true}, {"ON", true},    {"ON ", false},
                        {"OFF", false}, {"", false},  {nullptr, false}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("RINGVALE_HELPER_FLAG", c.value, 1);
    else
      unsetenv("RINGVALE_HELPER_FLAG");
    EXPECT_EQ(kit::env_flag_on("RINGVALE_HELPER_FLAG"), c.on) << (c.value ? c.value : "(unset)");
  }
  unsetenv("RINGVALE_HELPER_FLAG");
}

TEST_F(Helpers, HostRecordFields) {
  std::uint8_t bytes[8] = {};
  // Words are stored low byte first, and the odd offset shows that they need no alignment.
  kit::put_word(bytes, 1, 0x1234);
  EXPECT_EQ(bytes[1], 0x34);
  EXPECT_EQ(bytes[2], 0x12);
  EXPECT_EQ(kit::get_word(bytes, 1), 0x1234);
  kit::put_field(bytes, 3, 4, "ab");
  EXPECT_EQ(kit::get_field(bytes, 3, 4), "ab  ");
  kit::put_field(bytes, 3, 4, "abcdefg");
  // Reads one byte past the field to show that the cut text did not spill into byte 7. The
  // explicit length of 5 is needed because the string would otherwise end at the zero byte.
  EXPECT_EQ(kit::get_field(bytes, 3, 5), std::string("abcd\0", 5));
}

TEST_F(Helpers, ClockTexts) {
  machine::clock_set({2026, 3, 7, 9, 5, 42, 37});
  EXPECT_EQ(kit::day_text(), "07");
  EXPECT_EQ(kit::month_text(), "03");
  EXPECT_EQ(kit::year_text(), "26");
  EXPECT_EQ(kit::date_text(), "03-07-26");
  EXPECT_EQ(kit::time_text(), "09:05");
  EXPECT_EQ(kit::seconds_of_day(), 9 * 3600 + 5 * 60 + 42);
  // The clock's last field is in hundredths, so 37 adds 370 ms.
  EXPECT_EQ(kit::millis_of_day(), (9 * 3600 + 5 * 60 + 42) * 1000 + 370);
  EXPECT_EQ(kit::minute_of_day(), 9 * 60 + 5);

  machine::clock_set({2000, 12, 31, 23, 59, 59, 99});
  EXPECT_EQ(kit::year_text(), "00");
  EXPECT_EQ(kit::date_text(), "12-31-00");
  EXPECT_EQ(kit::time_text(), "23:59");
  EXPECT_EQ(kit::seconds_of_day(), 86399);
  EXPECT_EQ(kit::minute_of_day(), 1439);
  machine::clock_set({1989, 1, 1, 0, 0, 0, 0});
  EXPECT_EQ(kit::year_text(), "89");
}

TEST_F(Helpers, YieldLooksForTheMultitaskerOnce) {
  EXPECT_EQ(kit::helpers.multitasker, 3);
  std::int64_t before = machine::clock_test_elapsed_ms();
  kit::yield_time();
  EXPECT_EQ(kit::helpers.multitasker, 2);
  EXPECT_GT(machine::clock_test_elapsed_ms(), before);  // the machine's yield ran
}

TEST_F(Helpers, DelayWaitsAtLeastTheCountInClockSteps) {
  struct Case {
    std::int32_t ms;
    std::int64_t least;
    std::int64_t most;
  };
  // Steps of 10 ms: never shorter than asked, at most one step longer, and a
  // wait of nothing still yields once.
  for (const Case& c : {Case{0, 10, 10}, Case{100, 100, 110}, Case{2000, 2000, 2010}, Case{-5, 10, 10}}) {
    // Elapsed time has to start from zero for each row, or the earlier waits would add up.
    test::reset_all();
    kit::delay_ms(c.ms);
    EXPECT_GE(machine::clock_test_elapsed_ms(), c.least) << c.ms;
    EXPECT_LE(machine::clock_test_elapsed_ms(), c.most) << c.ms;
  }
}

TEST_F(Helpers, DelayEndsAtMidnight) {
  test::reset_all({2026, 12, 22, 23, 59, 59, 0});
  // Two seconds are asked for with one left in the day: the time of day falls back to 0 at
  // midnight and the wait ends there, after about 1000 ms.
  kit::delay_ms(2000);
  EXPECT_GE(machine::clock_test_elapsed_ms(), 1000);
  EXPECT_LE(machine::clock_test_elapsed_ms(), 1010);
  EXPECT_LT(kit::millis_of_day(), 1000);
}

TEST_F(Helpers, SavedTexts) {
  kit::SavedText ref;
  kit::savestr(ref, "first");
  EXPECT_EQ(ref, "first");
  kit::savestr(ref, "second");
  EXPECT_EQ(ref, "second");
  kit::append_saved(ref, " part");
  EXPECT_EQ(ref, "second part");

  // Appends take the first 128 characters; the whole is held to 255.
  kit::savestr(ref, "");
  kit::append_saved(ref, std::string(200, 'x'));
  EXPECT_EQ(ref.size(), 128u);
  kit::append_saved(ref, std::string(200, 'y'));
  // 128 characters were held and 128 more are offered, but only 127 fit within 255.
  EXPECT_EQ(ref, std::string(128, 'x') + std::string(127, 'y'));
  // The 128-character cut applies to appends only; savestr goes straight to the limit of 255.
  kit::savestr(ref, std::string(300, 'z'));
  EXPECT_EQ(ref.size(), 255u);

  kit::release_saved(ref);
  EXPECT_TRUE(ref.empty());
  kit::release_saved(ref);  // nothing held: nothing happens
  EXPECT_TRUE(ref.empty());
  EXPECT_EQ(machine::video_page_text().find("out of heap"), std::string::npos);
}

}  // namespace
