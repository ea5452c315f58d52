/*
 * Feeds raw terminal bytes to decode_key and checks its verdict, the key it gives and how many
 * bytes it takes. The decoder sees the input from its front, plus a flag saying whether the pause
 * for more bytes has passed. It answers with a complete key, with partial when more bytes are
 * needed, or with none when there is no key to give. One table of known keys drives two tests,
 * first whole and then cut at each length. A second table covers odd input, and random bytes show
 * that repeated calls use up whatever arrives.
 */
#include "machine/term/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using machine::decode_key;
using machine::DecodeResult;

// The key and terminal names only label failures. The bytes are a std::string because a key may
// itself be a zero byte, as Ctrl-@ is.
struct KeyCase {
  const char* key;
  const char* terminal;
  std::string bytes;
  // A PC character code, not Unicode: the two UTF-8 bytes of e acute give the single code 0x82.
  int ch;
  // F1 to F10 count up from 0x3B, with Shift from 0x54, with Ctrl from 0x5E and with Alt from
  // 0x68. Shift-F5 is therefore 0x54 + 4 = 0x58, and Ctrl-F10 is 0x5E + 9 = 0x67.
  int scan;
};

// Each key as every terminal we know of sends it. Extended keys read as
// character 0 and the PC scan code.
const KeyCase kKeys[] = {
    {"F1", "xterm/tmux/screen", "\033OP", 0, 0x3B},
    {"F1", "rxvt/putty", "\033[11~", 0, 0x3B},
    {"F1", "linux", "\033[[A", 0, 0x3B},
    {"F2", "xterm/tmux/screen", "\033OQ", 0, 0x3C},
    {"F2", "linux", "\033[[B", 0, 0x3C},
    {"F3", "xterm", "\033OR", 0, 0x3D},
    {"F3", "linux", "\033[[C", 0, 0x3D},
    {"F4", "xterm", "\033OS", 0, 0x3E},
    {"F4", "rxvt", "\033[14~", 0, 0x3E},
    {"F4", "linux", "\033[[D", 0, 0x3E},
    {"F5", "xterm/tmux/screen", "\033[15~", 0, 0x3F},
    {"F5", "linux", "\033[[E", 0, 0x3F},
    {"F6", "all", "\033[17~", 0, 0x40},
    {"F7", "all", "\033[18~", 0, 0x41},
    {"F8", "all", "\033[19~", 0, 0x42},
    {"F9", "all", "\033[20~", 0, 0x43},
    {"F10", "all", "\033[21~", 0, 0x44},
    {"Shift-F1", "xterm/tmux", "\033[1;2P", 0, 0x54},
    {"Shift-F1", "older xterm/konsole", "\033O2P", 0, 0x54},
    {"Shift-F1", "linux/rxvt", "\033[23~", 0, 0x54},
    {"Shift-F2", "xterm/tmux", "\033[1;2Q", 0, 0x55},
    {"Shift-F2", "linux/rxvt", "\033[24~", 0, 0x55},
    {"Shift-F3", "xterm/tmux", "\033[1;2R", 0, 0x56},
    {"Shift-F3", "linux/rxvt", "\033[25~", 0, 0x56},
    {"Shift-F4", "xterm/tmux", "\033[1;2S", 0, 0x57},
    {"Shift-F4", "linux/rxvt", "\033[26~", 0, 0x57},
    {"Shift-F5", "xterm/tmux", "\033[15;2~", 0, 0x58},
    {"Shift-F5", "linux/rxvt", "\033[28~", 0, 0x58},
    {"Shift-F6", "xterm/tmux", "\033[17;2~", 0, 0x59},
    {"Shift-F6", "linux/rxvt", "\033[29~", 0, 0x59},
    {"Shift-F7", "xterm/tmux", "\033[18;2~", 0, 0x5A},
    {"Shift-F7", "linux/rxvt", "\033[31~", 0, 0x5A},
    {"Shift-F8", "xterm/tmux", "\033[19;2~", 0, 0x5B},
    {"Shift-F8", "linux/rxvt", "\033[32~", 0, 0x5B},
    {"Shift-F9", "xterm/tmux", "\033[20;2~", 0, 0x5C},
    {"Shift-F9", "linux/rxvt", "\033[33~", 0, 0x5C},
    {"Shift-F10", "xterm/tmux", "\033[21;2~", 0, 0x5D},
    {"Shift-F10", "linux/rxvt", "\033[34~", 0, 0x5D},
    {"Ctrl-F1", "xterm/tmux", "\033[1;5P", 0, 0x5E},
    {"Ctrl-F1", "older xterm", "\033O5P", 0, 0x5E},
    {"Ctrl-F1", "rxvt", "\033[11^", 0, 0x5E},
    {"Ctrl-F10", "xterm", "\033[21;5~", 0, 0x67},
    {"Alt-F1", "xterm", "\033[1;3P", 0, 0x68},
    {"Up", "xterm/tmux/screen/linux", "\033[A", 0, 0x48},
    {"Up", "application cursor keys", "\033OA", 0, 0x48},
    {"Down", "normal", "\033[B", 0, 0x50},
    {"Down", "application", "\033OB", 0, 0x50},
    {"Right", "normal", "\033[C", 0, 0x4D},
    {"Right", "application", "\033OC", 0, 0x4D},
    {"Left", "normal", "\033[D", 0, 0x4B},
    {"Left", "application", "\033OD", 0, 0x4B},
    {"Home", "xterm", "\033[H", 0, 0x47},
    {"Home", "xterm application", "\033OH", 0, 0x47},
    {"Home", "tmux/screen/linux", "\033[1~", 0, 0x47},
    {"Home", "rxvt", "\033[7~", 0, 0x47},
    {"End", "xterm", "\033[F", 0, 0x4F},
    {"End", "xterm application", "\033OF", 0, 0x4F},
    {"End", "tmux/screen/linux", "\033[4~", 0, 0x4F},
    {"End", "rxvt", "\033[8~", 0, 0x4F},
    {"PgUp", "all", "\033[5~", 0, 0x49},
    {"PgDn", "all", "\033[6~", 0, 0x51},
    {"Ins", "all", "\033[2~", 0, 0x52},
    {"Del", "all", "\033[3~", 0, 0x53},
    {"Alt-I", "meta sends escape", "\033i", 0, 0x17},
    {"Alt-P", "meta sends escape", "\033p", 0, 0x19},
    {"Alt-F", "meta sends escape", "\033f", 0, 0x21},
    {"Alt-X", "meta sends escape", "\033x", 0, 0x2D},
    {"Alt-B", "meta sends escape", "\033b", 0, 0x30},
    {"Alt-N", "meta sends escape", "\033n", 0, 0x31},
    {"Alt-M", "meta sends escape", "\033m", 0, 0x32},
    {"Alt-A", "meta sends escape", "\033a", 0, 0x1E},
    {"Alt-Q", "meta sends escape", "\033q", 0, 0x10},
    {"Alt-Z", "meta sends escape", "\033z", 0, 0x2C},
    {"Alt-Shift-X", "meta sends escape", "\033X", 0, 0x2D},
    {"Alt-1", "meta sends escape", "\0331", 0, 0x78},
    {"Alt-0", "meta sends escape", "\0330", 0, 0x81},
    {"Enter", "all", "\r", 13, 0x1C},
    {"Backspace", "DEL", "\x7f", 8, 0x0E},
    {"Backspace", "Ctrl-H", "\b", 8, 0x0E},
    {"Tab", "all", "\t", 9, 0x0F},
    {"Space", "all", " ", 32, 0x39},
    {"a", "all", "a", 'a', 0x1E},
    {"A", "all", "A", 'A', 0x1E},
    {"7", "all", "7", '7', 0x08},
    {"Ctrl-A", "all", "\x01", 1, 0x1E},
    {"Ctrl-C", "all", "\x03", 3, 0x2E},
    {"Ctrl-K", "all", "\x0b", 11, 0x25},
    {"Ctrl-@", "Ctrl-Space", std::string(1, '\0'), 0, 0x03},
    {"e acute", "utf-8", "\xC3\xA9", 0x82, 0},
    {"box corner", "utf-8", "\xE2\x95\x94", 0xC9, 0},
};

// The pause flag is false throughout, so a finished sequence must be recognised at once without
// waiting for time to pass.
TEST(KeyDecoder, EveryKeyAsEachTerminalSendsIt) {
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE(std::string(c.key) + " from " + c.terminal);
    // Followed by another key: only the sequence itself is taken.
    machine::Decoded d = decode_key(c.bytes + "z", false);
    ASSERT_EQ(d.result, DecodeResult::complete);
    EXPECT_EQ(d.key.ch, c.ch);
    EXPECT_EQ(d.key.scan, c.scan);
    // For F1 as "\033[11~" followed by z this is 5 of the 6 bytes, which leaves the z for the next
    // call.
    EXPECT_EQ(d.consumed, c.bytes.size());
  }
}

TEST(KeyDecoder, EveryUnfinishedSequenceWaitsThenIsEscape) {
  for (const KeyCase& c : kKeys) {
    // Single bytes have no shorter form to try, and cut UTF-8 is covered by the next test because
    // it doesn't end as Escape.
    if (c.bytes.size() < 2 || c.bytes[0] != '\033') continue;
    // Stops one short of the full length. "\033[15~" is tried as ESC alone, then with "[", "[1"
    // and "[15" after it.
    for (std::size_t n = 1; n < c.bytes.size(); ++n) {
      std::string front = c.bytes.substr(0, n);
      SCOPED_TRACE(std::string(c.key) + " cut after " + std::to_string(n));
      // ESC and a letter is already Alt with that letter.
      if (n == 2 && front[1] != '[' && front[1] != 'O') continue;
      EXPECT_EQ(decode_key(front, false).result, DecodeResult::partial);
      // Once the pause has passed, only the ESC is taken and what follows is left in the input.
      // ESC and O thus come out as Escape first, with the O still to be decoded.
      machine::Decoded late = decode_key(front, true);
      ASSERT_EQ(late.result, DecodeResult::complete);
      EXPECT_EQ(late.key.ch, 27);
      EXPECT_EQ(late.consumed, 1u);
    }
  }
}

// The expected character counts only for complete rows, and the expected length is not compared
// for partial ones.
struct OtherCase {
  const char* name;
  std::string bytes;
  bool timed_out;
  DecodeResult result;
  int ch;
  std::size_t consumed;
};

// An ESC followed by something that can't continue it is a key at once, and the next byte stays:
// ESC before an arrow leaves the whole arrow sequence. Well-formed but unknown sequences are
// dropped entire, so their tails don't turn into typed letters. "\033[200~x" loses 6 bytes and
// keeps the x.
TEST(KeyDecoder, EscapeUnknownSequencesAndBadBytes) {
  // Some byte strings are written in two pieces because a hex escape takes in every hex digit
  // after it, and "\x80a" would be one escape. The row of 100 digits has no pause behind it, so
  // the decoder must give up by length alone.
  const OtherCase cases[] = {
      {"lone ESC before the pause", "\033", false, DecodeResult::partial, 0, 0},
      {"lone ESC after the pause", "\033", true, DecodeResult::complete, 27, 1},
      {"ESC ESC is ESC then ESC", "\033\033", false, DecodeResult::complete, 27, 1},
      {"ESC then a control code", "\033\x01", false, DecodeResult::complete, 27, 1},
      {"ESC then punctuation", "\033.", false, DecodeResult::complete, 27, 1},
      {"ESC before an arrow", "\033\033[A", false, DecodeResult::complete, 27, 1},
      {"unknown CSI dropped whole", "\033[200~x", false, DecodeResult::none, 0, 6},
      {"unknown CSI [ dropped", "\033[[Zx", false, DecodeResult::none, 0, 4},
      {"unknown SS3 dropped", "\033Oxx", false, DecodeResult::none, 0, 3},
      {"mouse-like report dropped", "\033[<0;12;5M", false, DecodeResult::none, 0, 10},
      {"endless parameters give up as ESC", "\033[" + std::string(100, '1'), false, DecodeResult::complete, 27, 1},
      {"utf-8 with no PC glyph dropped", "\xE2\x82\xAC", false, DecodeResult::none, 0, 3},
      {"utf-8 unfinished", "\xE2\x95", false, DecodeResult::partial, 0, 0},
      {"utf-8 unfinished after the pause", "\xE2\x95", true, DecodeResult::none, 0, 2},
      {"stray continuation byte",
       "\x80"
       "a",
       false, DecodeResult::none, 0, 1},
      {"broken utf-8",
       "\xC3"
       "a",
       false, DecodeResult::none, 0, 1},
      {"empty", "", false, DecodeResult::none, 0, 0},
  };
  for (const OtherCase& c : cases) {
    SCOPED_TRACE(c.name);
    machine::Decoded d = decode_key(c.bytes, c.timed_out);
    EXPECT_EQ(d.result, c.result);
    // A partial answer asks the caller to come back with more input, so there is no key or length
    // to check.
    if (d.result == DecodeResult::partial) continue;
    EXPECT_EQ(d.consumed, c.consumed);
    if (d.result == DecodeResult::complete) {
      EXPECT_EQ(d.key.ch, c.ch);
    }
  }
}

// Whatever the terminal sends, once the pause has passed every step takes at
// least one byte and no more than there are: the input is never stuck.
TEST(KeyDecoder, AnyBytesAreTakenApart) {
  // The seed is fixed and this generator's output is set by the standard, so a failing round fails
  // again on the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    int length = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      unsigned r = rng() % 8;
      // ESC, '[' and ';' each get one chance in eight on top of turning up among the random bytes.
      // Purely random input would seldom get far into a sequence.
      bytes += r == 0 ? '\033' : r == 1 ? '[' : r == 2 ? ';' : static_cast<char>(rng() & 0xFF);
    }
    std::string_view rest(bytes);
    while (!rest.empty()) {
      // The flag says that nothing more is coming, so partial is no longer a valid answer.
      machine::Decoded d = decode_key(rest, true);
      ASSERT_NE(d.result, DecodeResult::partial);
      // Taking nothing would make this loop, and a caller like it, run for ever.
      ASSERT_GE(d.consumed, 1u);
      // remove_prefix is undefined for more bytes than the view holds, so this must be checked
      // before the view is moved on.
      ASSERT_LE(d.consumed, rest.size());
      rest.remove_prefix(d.consumed);
    }
  }
}

}  // namespace
