// The local keyboard as the keyboard BIOS offers it: a queue of keys, each a
// character code and a PC scan code (character 0 for extended keys).
#pragma once

#include <cstdint>
#include <string_view>

namespace machine {

struct Key {
  std::uint8_t ch;
  std::uint8_t scan;
};

// Keyboard service 01h: a key is waiting. Never waits; reads pending terminal
// input first.
bool keyboard_key_waiting();
// Keyboard service 00h: waits for a key (yielding) and takes it. With no sysop
// terminal no key ever arrives; then it returns a carriage return rather than
// waiting for ever.
Key keyboard_read_key();

// Where keys come from: the console sets it (the sysop's terminal, or the
// viewers of a headless door). Both calls never wait.
struct KeySource {
  void (*read_input)();       // queues what has arrived
  bool (*keys_can_arrive)();  // a terminal is there to type on
};
void keyboard_set_source(KeySource source);

// Queue side, used by the terminal decoder and by tests.
void keyboard_push(Key key);
void keyboard_push_text(std::string_view text);  // plain characters
void keyboard_push_extended(std::uint8_t scan);  // 0 then scan code

// The PC scan code of the key that types character `ch` (0 when none does).
std::uint8_t key_scan_code(std::uint8_t ch);
// The scan code of Alt with `ch` where it has one of its own (a digit, minus,
// equals), else 0.
std::uint8_t key_alt_scan_code(std::uint8_t ch);

void keyboard_reset();

}  // namespace machine
