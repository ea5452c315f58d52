// A caller's escape decoder: the same keys however the bytes are split into
// arrivals, empty waits between them included, so long as each comes within
// the pause; nothing left under way once the pause has passed; and no byte
// of a whole CSI sequence, however long, among the keys.
#include <algorithm>
#include <string>
#include <vector>

#include "doorkit/caller_io/caller_keys.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::int64_t kPause = 50;

// The keys of `bytes` arriving in pieces by `steps` (each: 1-16 bytes, then
// 0-3 waits with nothing, 0-49 ms on), then the quiet after them.
std::string keys_of(const std::string& bytes, const std::vector<std::uint8_t>& steps) {
  kit::CallerKeys state;
  std::string keys;
  std::int64_t now = 1000;
  std::size_t at = 0;
  for (std::size_t step = 0; at < bytes.size(); ++step) {
    const std::uint8_t s = steps.empty() ? 0 : steps[step % steps.size()];
    const std::size_t piece = steps.empty() ? bytes.size() : static_cast<std::size_t>(s & 15) + 1;
    for (std::size_t i = at; i < at + piece && i < bytes.size(); ++i)
      kit::caller_keys_take(state, static_cast<std::uint8_t>(bytes[i]), now, kPause, keys);
    at += piece;
    const std::int64_t gap = static_cast<std::int64_t>(s >> 4) * 3;  // under the pause
    for (int empty = (s >> 4) & 3; empty > 0; --empty) kit::caller_keys_wait(state, now + gap / 2, kPause, keys);
    now += gap;
  }
  kit::caller_keys_wait(state, now + kPause, kPause, keys);
  FUZZ_CHECK(kit::caller_keys_due(state, now + kPause, kPause) == -1, "a sequence still under way after the pause");
  return keys;
}

}  // namespace

// Input: a count of steps (low 3 bits), the steps, then the caller's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t step_count = std::min<std::size_t>(data[0] & 7, size - 1);
  const std::vector<std::uint8_t> steps(data + 1, data + 1 + step_count);
  const std::string bytes = fuzz::text(data + 1 + step_count, size - 1 - step_count);
  const std::string whole = keys_of(bytes, {});
  FUZZ_CHECK(whole.size() <= bytes.size(), "more keys than bytes");
  FUZZ_CHECK(keys_of(bytes, steps) == whole, "keys depend on how the bytes arrived");
  FUZZ_CHECK(keys_of(bytes, {0x30}) == whole, "keys depend on how the bytes arrived (one at a time)");
  // The same bytes as the parameters of one CSI sequence: no key at all.
  std::string sequence = "\x1b[";
  for (char c : bytes) sequence += static_cast<char>(0x20 + (static_cast<std::uint8_t>(c) & 0x1F));
  sequence += '~';
  FUZZ_CHECK(keys_of(sequence, steps).empty(), "a byte of a sequence reached the keys");
  return 0;
}
