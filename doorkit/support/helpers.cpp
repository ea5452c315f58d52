// Text, number and clock helpers: the small conversions every part of the kit
// leans on, the clock readings of time accounting, and the polite wait.
#include "doorkit/support/helpers.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <new>

#include "codepage/cp437.h"
#include "doorkit/support/fatal.h"
#include "machine/core/clock.h"
#include "machine/core/wait.h"
#include "machine/dos/process.h"
#include "platform/screen.h"

namespace kit {

Helpers helpers;

namespace {

constexpr std::size_t kDigitsLooked = 128;
constexpr std::size_t kLongTextCut = 8;
constexpr int kPadMost = 80;
constexpr std::size_t kPathPart = 50;
constexpr std::size_t kReplaceText = 255;
constexpr std::size_t kReplaceWord = 65;
constexpr int kReplaceTimes = 10;
constexpr std::size_t kEnvFlag = 20;
constexpr std::size_t kSavedMost = 255;
constexpr std::size_t kAppendMost = 128;

std::string_view cut(std::string_view text, std::size_t n) { return text.substr(0, n); }

bool is_blank_or_control(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view trimmed_right(std::string_view text) {
  while (!text.empty() && is_blank_or_control(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trimmed_left(std::string_view text) {
  while (!text.empty() && is_blank_or_control(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

// More digits than 32 bits hold wrap around, as the old unchecked arithmetic
// did; the kit only reads short numbers with it.
std::int32_t digits_value(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : cut(text, kDigitsLooked))
    if (c >= '0' && c <= '9') value = value * 10u + static_cast<std::uint32_t>(c - '0');
  return static_cast<std::int32_t>(value);
}

std::int16_t digits_value_int(std::string_view text) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(digits_value(text)));
}

std::uint16_t digits_value_word(std::string_view text) { return static_cast<std::uint16_t>(digits_value(text)); }

std::string int_text(std::int16_t n) { return std::to_string(n); }

std::string long_text(std::int32_t n) { return std::to_string(n).substr(0, kLongTextCut); }

std::string two_digits(int n) {
  int v = ((n % 100) + 100) % 100;
  return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

std::string hex_word(std::uint16_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = kHex[n & 0xF];
    n = static_cast<std::uint16_t>(n >> 4);
  }
  return s;
}

// Byte 7 the exponent (bias 129, 0 = zero); bytes 6..2 the mantissa below an
// implied leading one, the sign in the top bit of byte 6; bytes 0..1 unused.
double mbf_to_real(const std::uint8_t* bytes8) {
  int exponent = bytes8[7];
  if (exponent == 0) return 0.0;
  std::uint64_t mantissa = static_cast<std::uint64_t>(bytes8[6] | 0x80) << 32;
  for (int i = 5; i >= 2; --i) mantissa |= static_cast<std::uint64_t>(bytes8[i]) << (8 * (i - 2));
  double value = std::ldexp(static_cast<double>(mantissa), exponent - 129 - 39);
  return (bytes8[6] & 0x80) ? -value : value;
}

// Values beyond 32 bits are held at the nearest end rather than left undefined.
std::int32_t mbf_to_long(const std::uint8_t* bytes8) {
  double v = std::trunc(mbf_to_real(bytes8));
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

bool any_bit(std::uint8_t a, std::uint8_t b) { return (a & b) != 0; }

std::string upper_case(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = codepage::ascii_upper(c);
  return s;
}

std::string trim_right(std::string_view text) { return std::string(trimmed_right(text)); }

std::string trim_left(std::string_view text) { return std::string(trimmed_left(text)); }

std::string_view trimmed(std::string_view text) { return trimmed_left(trimmed_right(text)); }

std::string pad_to(std::string_view text, int n) {
  std::size_t width = static_cast<std::size_t>(n < 0 ? 0 : (n > kPadMost ? kPadMost : n));
  std::string s(cut(cut(text, kPadMost), width));
  s.resize(width, ' ');
  return s;
}

std::string join_path(std::string_view dir, std::string_view name) {
  dir = cut(dir, kPathPart);
  std::string s(dir);
  if (s.empty() || s.back() != '\\') s += '\\';
  s += cut(name, kPathPart);
  return s.substr(0, kPathPart);
}

std::string join3(std::string_view a, std::string_view b, std::string_view c) {
  std::string s(cut(a, kPathPart));
  s += cut(b, kPathPart);
  s += cut(c, kPathPart);
  return s.substr(0, kPathPart);
}

// The search starts over from the front each time, so a replacement holding
// the word is replaced again; the bound of 10 keeps that finite. An empty word
// is never found.
std::string replace_all(std::string_view text, std::string_view word, std::string_view replacement) {
  std::string s(cut(text, kReplaceText));
  word = cut(word, kReplaceWord);
  replacement = cut(replacement, kReplaceWord);
  if (word.empty()) return s;
  for (int i = 0; i < kReplaceTimes; ++i) {
    std::size_t at = s.find(word);
    if (at == std::string::npos) break;
    s.replace(at, word.size(), replacement);
    if (s.size() > kReplaceText) s.resize(kReplaceText);
  }
  return s;
}

bool env_flag_on(std::string_view name) {
  return upper_case(cut(machine::env_get(cut(name, kEnvFlag)), kEnvFlag)) == "ON";
}

std::uint16_t get_word(const std::uint8_t* bytes, int offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void put_word(std::uint8_t* bytes, int offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::string get_field(const std::uint8_t* bytes, int offset, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s += static_cast<char>(bytes[offset + i]);
  return s;
}

void put_field(std::uint8_t* bytes, int offset, int width, std::string_view text) {
  for (int i = 0; i < width; ++i) {
    std::size_t at = static_cast<std::size_t>(i);
    bytes[offset + i] = static_cast<std::uint8_t>(at < text.size() ? text[at] : ' ');
  }
}

std::string day_text() { return two_digits(machine::clock_now().day); }
std::string month_text() { return two_digits(machine::clock_now().month); }
std::string year_text() { return two_digits(machine::clock_now().year - 1900); }

// One clock reading for the whole text, so it cannot mix two days.
std::string date_text() {
  machine::DateTime t = machine::clock_now();
  return two_digits(t.month) + "-" + two_digits(t.day) + "-" + two_digits(t.year - 1900);
}

std::string date_text_at(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  return two_digits(local.tm_mon + 1) + "-" + two_digits(local.tm_mday) + "-" + two_digits(local.tm_year);
}

std::int64_t clock_seconds() {
  const machine::DateTime now = machine::clock_now();
  std::tm local{};
  local.tm_year = now.year - 1900;
  local.tm_mon = now.month - 1;
  local.tm_mday = now.day;
  local.tm_hour = now.hour;
  local.tm_min = now.minute;
  local.tm_sec = now.second;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

std::string time_text() {
  machine::DateTime t = machine::clock_now();
  return two_digits(t.hour) + ":" + two_digits(t.minute);
}

std::int32_t seconds_of_day() {
  machine::DateTime t = machine::clock_now();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

std::int32_t millis_of_day() {
  machine::DateTime t = machine::clock_now();
  return t.hour * 3'600'000 + t.minute * 60'000 + t.second * 1000 + t.hundredths * 10;
}

std::int16_t minute_of_day() {
  machine::DateTime t = machine::clock_now();
  return static_cast<std::int16_t>(t.hour * 60 + t.minute);
}

// There is no TopView or DoubleDOS here: the host itself shares the machine.
void detect_multitasker() { helpers.multitasker = 2; }

// Whatever `multitasker` says, the wait goes to the machine's yield: under
// Linux that is what hands the time slice back (a short blocking poll).
void yield_time(std::int32_t most_ms) {
  if (helpers.multitasker == 3) detect_multitasker();
  machine::machine_idle(most_ms);
}

// Ends when the clock has passed the end, or has gone back below the start
// (the wait ran over midnight: it ends there).
void delay_ms(std::int32_t ms) {
  std::int32_t start = millis_of_day();
  std::int64_t end = static_cast<std::int64_t>(start) + ms;
  for (;;) {
    // The clock reads in hundredths: the end has passed once it reads past it.
    std::int64_t left = end - millis_of_day() + 10;
    if (left < 0) left = 0;
    if (left > static_cast<std::int64_t>(ms) + 10) left = static_cast<std::int64_t>(ms) + 10;
    yield_time(static_cast<std::int32_t>(left));
    std::int32_t now = millis_of_day();
    if (now > end || now < start) break;
  }
}

// Saved texts are std::string: the heap block, its length byte and the guard
// byte of the old design are the string's own business, and nothing here can
// write past its end, so there is no guard to check. A heap that cannot
// supply the copy stops the program with the run-time heap error.
void savestr(SavedText& ref, std::string_view text) {
  release_saved(ref);
  text = cut(text, kSavedMost);
  try {
    ref.assign(text);
  } catch (const std::bad_alloc&) {
    std::string warning = "out of heap, savestr: [";
    warning += text;
    warning += "]";
    platform::local_write_line(warning);
    throw machine::RunError{kHeapErrorCode, "savestr"};
  }
}

void append_saved(SavedText& ref, std::string_view text) {
  std::string joined = ref;
  joined += cut(text, kAppendMost);
  savestr(ref, joined);
}

void release_saved(SavedText& ref) {
  ref.clear();
  ref.shrink_to_fit();
}

void helpers_reset() { helpers = {}; }

}  // namespace kit
