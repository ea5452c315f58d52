// A caller's escape sequences taken out of its keys: a plain function of the
// bytes and their times, so the rule is the same however they are read.
#include "doorkit/caller_io/caller_keys.h"

namespace kit {

namespace {

constexpr std::uint8_t kEsc = 27;

bool printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

}  // namespace

void caller_keys_wait(CallerKeys& state, std::int64_t now_ms, std::int64_t pause_ms, std::string& keys) {
  if (state.stage == CallerKeys::Stage::key || now_ms - state.last_ms < pause_ms) return;
  if (state.stage == CallerKeys::Stage::escape) keys += static_cast<char>(kEsc);
  state.stage = CallerKeys::Stage::key;
}

void caller_keys_take(CallerKeys& state, std::uint8_t b, std::int64_t at_ms, std::int64_t pause_ms,
                      std::string& keys) {
  caller_keys_wait(state, at_ms, pause_ms, keys);
  using Stage = CallerKeys::Stage;
  if (state.stage != Stage::key && !printable(b)) state.stage = Stage::key;  // cut short
  switch (state.stage) {
    case Stage::key:
      if (b == kEsc) {
        state.stage = Stage::escape;
      } else {
        keys += static_cast<char>(b);
      }
      break;
    case Stage::escape:
      // CSI and SS3 go on; any other byte was an Alt key's.
      state.stage = b == '[' || b == 'O' ? Stage::sequence : Stage::key;
      break;
    case Stage::sequence:
      // Parameter and intermediate bytes (0x20-0x3F) until the final byte.
      if (b >= 0x40) state.stage = Stage::key;
      break;
  }
  state.last_ms = at_ms;
}

std::int64_t caller_keys_due(const CallerKeys& state, std::int64_t now_ms, std::int64_t pause_ms) {
  if (state.stage == CallerKeys::Stage::key) return -1;
  const std::int64_t left = state.last_ms + pause_ms - now_ms;
  return left > 0 ? left : 0;
}

}  // namespace kit
