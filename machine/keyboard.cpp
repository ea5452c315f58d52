// The keyboard BIOS: a queue of keys filled from the sysop's terminal.
#include "machine/keyboard.h"

#include <deque>

#include "machine/console.h"
#include "machine/core/clock.h"
#include "machine/core/wait.h"
#include "machine/key_decoder.h"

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

bool keys_can_arrive() {
  Console& con = console();
  return con.interactive() && con.input_fd() >= 0;
}

}  // namespace

bool keyboard_key_waiting() {
  if (queue.empty()) console().read_input();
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

void keyboard_reset() { queue.clear(); }

}  // namespace machine
