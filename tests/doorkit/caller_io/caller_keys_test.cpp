// A caller's escape sequences: the keys that come out of bytes with their
// arrival times, a pause of 50 ms.
#include "doorkit/caller_io/caller_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds timed bytes to the kit's caller-key functions and compares the keys that come out. One
// CallerKeys state carries an unfinished sequence from byte to byte: caller_keys_take adds a byte,
// caller_keys_wait lets time pass without one, and caller_keys_due tells how long is left to wait.
// Times are plain numbers given by the tests, so no real clock is involved.
constexpr std::int64_t kPause = 50;

struct Arrival {
  std::int64_t at_ms;
  std::string bytes;
};

// The keys of the arrivals, then of the quiet after the last.
std::string keys_of(const std::vector<Arrival>& arrivals) {
  kit::CallerKeys state;
  std::string keys;
  std::int64_t last = 0;
  for (const Arrival& a : arrivals) {
    for (char c : a.bytes) kit::caller_keys_take(state, static_cast<std::uint8_t>(c), a.at_ms, kPause, keys);
    last = a.at_ms;
  }
  // First 1 ms short of the pause, then exactly at it: a lone ESC from time 0 is waited on at 49
  // and 50. After that nothing may be pending, hence the -1.
  kit::caller_keys_wait(state, last + kPause - 1, kPause, keys);
  kit::caller_keys_wait(state, last + kPause, kPause, keys);
  EXPECT_EQ(kit::caller_keys_due(state, last + kPause, kPause), -1);
  return keys;
}

TEST(CallerKeys, SequencesAreTakenWholeAndALoneEscIsTheEscKey) {
  struct Row {
    const char* name;
    std::vector<Arrival> arrivals;
    std::string keys;
  };
  // The pause decides what ESC means: "s" at 50 ms is a key of its own, at 49 ms it makes an Alt
  // key and both vanish. A sequence cut by the pause loses only its start, so the late "2~x"
  // arrives as plain keys.
  const Row rows[] = {
      {"plain keys", {{0, "ab\r"}}, "ab\r"},
      {"an arrow", {{0, "a\x1b[Ab"}}, "ab"},
      {"an arrow split over reads", {{0, "a\x1b"}, {20, "["}, {40, "A"}, {45, "b"}}, "ab"},
      {"SS3: F1", {{0, "\x1bOPx"}}, "x"},
      {"SS3 with a modifier", {{0, "\x1bO2Qx"}}, "x"},
      {"xterm's Shift-F3", {{0, "a\x1b[1;2Rb"}}, "ab"},
      {"a CSI of 20 parameter bytes", {{0, "abc\x1b[" + std::string(20, '1') + "~d"}}, "abcd"},
      {"a CSI of 5000 parameter bytes", {{0, "\x1b[" + std::string(5000, '9') + "Rd"}}, "d"},
      {"intermediate bytes", {{0, "\x1b[ q!"}}, "!"},
      {"an Alt key", {{0, "\x1bxy"}}, "y"},
      {"a lone ESC", {{0, "\x1b"}}, "\x1b"},
      {"ESC, then a key after the pause", {{0, "\x1b"}, {50, "s"}}, "\x1bs"},
      {"ESC, then a key within it: Alt", {{0, "\x1b"}, {49, "s"}}, ""},
      {"a sequence cut by a pause", {{0, "\x1b[1"}, {60, "2~x"}}, "2~x"},
      {"a control byte ends a sequence and counts", {{0, "\x1b[12\r"}}, "\r"},
      {"a byte past ASCII ends one and counts", {{0, "\x1b[1\x82"}}, "\x82"},
      {"ESC ESC [ A: the second begins afresh", {{0, "\x1b\x1b[Ax"}}, "x"},
      {"ESC cut by CR", {{0, "\x1b\r"}}, "\r"},
  };
  for (const Row& r : rows) EXPECT_EQ(keys_of(r.arrivals), r.keys) << r.name;
}

TEST(CallerKeys, TheWaitIsDueWhenThePausePasses) {
  kit::CallerKeys state;
  std::string keys;
  EXPECT_EQ(kit::caller_keys_due(state, 0, kPause), -1);
  kit::caller_keys_take(state, 0x1b, 100, kPause, keys);
  // ESC came at 100, so the pause ends at 150 and 40 ms remain at 110. At 200 the answer is 0, not
  // a negative number, since -1 means that nothing is waited for.
  EXPECT_EQ(kit::caller_keys_due(state, 110, kPause), 40);
  EXPECT_EQ(kit::caller_keys_due(state, 200, kPause), 0);
}

}  // namespace
