// A caller's keys from the bytes its terminal sends, and when they came.
// Arrows, function keys and Alt keys arrive as escape sequences; none means
// anything to the door from a caller (sysop keys are the sysop's terminal's
// only), and no byte of one may reach the line editor or a sysop function:
// each is taken whole and dropped. A lone ESC, one that nothing follows
// within the pause, is the ESC key.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// Where the decoder is in a sequence, with its start values.
struct CallerKeys {
  enum class Stage : std::uint8_t { key, escape, sequence };
  Stage stage = Stage::key;
  std::int64_t last_ms = 0;  // when the sequence's last byte came
};

// Takes byte `b`, which came at `at_ms`; appends the keys it completes to
// `keys`. ESC [ and ESC O (CSI and SS3) run to a final byte 0x40-0x7E over
// any number of parameter bytes; ESC and another printable byte is an Alt
// key. A byte outside 0x20-0x7E ends a sequence still unfinished and counts
// as a key (an ESC begins a new one). A sequence whose next byte takes
// longer than `pause_ms` ended before it.
void caller_keys_take(CallerKeys& state, std::uint8_t b, std::int64_t at_ms, std::int64_t pause_ms,
                      std::string& keys);
// Nothing came up to `now_ms`: once the pause has passed, a lone ESC is the
// ESC key and an unfinished sequence is dropped.
void caller_keys_wait(CallerKeys& state, std::int64_t now_ms, std::int64_t pause_ms, std::string& keys);
// Milliseconds until the pause of a sequence under way passes (0 when it has
// passed), -1 when none is under way.
std::int64_t caller_keys_due(const CallerKeys& state, std::int64_t now_ms, std::int64_t pause_ms);

}  // namespace kit
