// The keyboard BIOS: a queue of keys filled from the sysop's terminal.
#include "machine/pc/keyboard.h"

#include <algorithm>
#include <deque>

#include "codepage/cp437.h"

#include "machine/core/wait.h"

namespace machine {

namespace {

// Room for a burst of typing or a short paste; beyond it keys are dropped,
// as the PC's keyboard buffer drops them when full.
constexpr std::size_t kQueueCapacity = 256;

// Without a sysop terminal, how long a read waits for a scripted key before
// it gives up with a carriage return.
constexpr int kHeadlessWaitMs = 1000;
constexpr int kYieldMs = 10;

std::deque<Key> queue;

struct CharacterRow {
  std::uint8_t ch;
  std::uint8_t scan;
};

// The PC key that types each character; Alt with a letter gives the same scan
// code with character 0. Upper case and control codes share the letter's key.
constexpr CharacterRow kCharacterKeys[] = {
    {'q', 0x10},
    {'w', 0x11},
    {'e', 0x12},
    {'r', 0x13},
    {'t', 0x14},
    {'y', 0x15},
    {'u', 0x16},
    {'i', 0x17},
    {'o', 0x18},
    {'p', 0x19},
    {'a', 0x1E},
    {'s', 0x1F},
    {'d', 0x20},
    {'f', 0x21},
    {'g', 0x22},
    {'h', 0x23},
    {'j', 0x24},
    {'k', 0x25},
    {'l', 0x26},
    {'z', 0x2C},
    {'x', 0x2D},
    {'c', 0x2E},
    {'v', 0x2F},
    {'b', 0x30},
    {'n', 0x31},
    {'m', 0x32},
    {'1', 0x02},
    {'2', 0x03},
    {'3', 0x04},
    {'4', 0x05},
    {'5', 0x06},
    {'6', 0x07},
    {'7', 0x08},
    {'8', 0x09},
    {'9', 0x0A},
    {'0', 0x0B},
    {'-', 0x0C},
    {'=', 0x0D},
    {27, 0x01},
    {8, 0x0E},
    {9, 0x0F},
    {13, 0x1C},
    {' ', 0x39},
    // Ctrl-@ (the NUL a terminal sends for Ctrl-Space) is Ctrl-2 on the PC:
    // character 0 with scan code 3, so it reads as a complete extended key
    // instead of leaving its second half to be taken from the next key typed.
    {0, 0x03},
};

// Alt with a digit, minus or equals has scan codes of its own.
constexpr CharacterRow kAltKeys[] = {
    {'1', 0x78}, {'2', 0x79}, {'3', 0x7A}, {'4', 0x7B}, {'5', 0x7C}, {'6', 0x7D},
    {'7', 0x7E}, {'8', 0x7F}, {'9', 0x80}, {'0', 0x81}, {'-', 0x82}, {'=', 0x83},
};

std::uint8_t lookup(const CharacterRow* begin, const CharacterRow* end, std::uint8_t ch) {
  const CharacterRow* row = std::find_if(begin, end, [&](const CharacterRow& r) { return r.ch == ch; });
  return row == end ? 0 : row->scan;
}

// Set by the console; null until then, and then no key arrives.
constinit KeySource source{};

bool keys_can_arrive() { return source.keys_can_arrive != nullptr && source.keys_can_arrive(); }

}  // namespace

bool keyboard_key_waiting() {
  if (queue.empty() && source.read_input != nullptr) source.read_input();
  return !queue.empty();
}

Key keyboard_read_key() {
  int waited = 0;
  while (!keyboard_key_waiting()) {
    if (!keys_can_arrive()) {
      if (waited >= kHeadlessWaitMs) return Key{13, key_scan_code(13)};
      waited += kYieldMs;
    }
    machine_yield(kYieldMs);
  }
  Key key = queue.front();
  queue.pop_front();
  return key;
}

void keyboard_set_source(KeySource from) { source = from; }

void keyboard_push(Key key) {
  if (queue.size() < kQueueCapacity) queue.push_back(key);
}

void keyboard_push_text(std::string_view text) {
  for (char c : text) {
    auto ch = static_cast<std::uint8_t>(c);
    keyboard_push(Key{ch, key_scan_code(ch)});
  }
}

void keyboard_push_extended(std::uint8_t scan) { keyboard_push(Key{0, scan}); }

std::uint8_t key_scan_code(std::uint8_t ch) {
  // Control codes 1-26 are typed with Ctrl and a letter, except the four
  // that have keys of their own.
  if (ch >= 1 && ch <= 26 && ch != 8 && ch != 9 && ch != 13) ch = static_cast<std::uint8_t>(ch + 'a' - 1);
  return lookup(std::begin(kCharacterKeys), std::end(kCharacterKeys),
                static_cast<std::uint8_t>(codepage::ascii_lower(static_cast<char>(ch))));
}

std::uint8_t key_alt_scan_code(std::uint8_t ch) { return lookup(std::begin(kAltKeys), std::end(kAltKeys), ch); }

void keyboard_reset() { queue.clear(); }

}  // namespace machine
