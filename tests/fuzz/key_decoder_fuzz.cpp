// The key decoder: the sysop terminal's bytes give the same keys however they
// are split into reads (so long as the ESC pause does not pass in between),
// and nothing is left waiting once the pause has passed.
#include <string>
#include <string_view>
#include <vector>

#include "machine/term/key_decoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The keys of `bytes` read `chunk` at a time, decoded as the terminal does:
// an unfinished key waits for the next read; after the last, the pause passes.
std::vector<machine::Key> keys_of(std::string_view bytes, std::size_t chunk) {
  std::vector<machine::Key> keys;
  std::string pending;
  auto decode = [&](bool timed_out) {
    std::size_t used = 0;
    while (used < pending.size()) {
      std::string_view rest = std::string_view(pending).substr(used);
      machine::Decoded d = machine::decode_key(rest, timed_out);
      FUZZ_CHECK(d.consumed <= rest.size(), "consumed more than there is");
      if (d.result == machine::DecodeResult::partial) {
        FUZZ_CHECK(!timed_out, "still waiting after the pause");
        FUZZ_CHECK(d.consumed == 0, "a partial key consumed bytes");
        break;
      }
      FUZZ_CHECK(d.consumed > 0, "a key of no bytes");
      if (d.result == machine::DecodeResult::complete) keys.push_back(d.key);
      used += d.consumed;
    }
    pending.erase(0, used);
  };
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    pending.append(bytes.substr(at, chunk));
    decode(false);
  }
  decode(true);
  FUZZ_CHECK(pending.empty(), "bytes left after the pause");
  return keys;
}

bool same(const std::vector<machine::Key>& a, const std::vector<machine::Key>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].scan != b[i].scan) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto whole = keys_of(bytes, size == 0 ? 1 : size);
  FUZZ_CHECK(same(keys_of(bytes, 1), whole), "keys depend on how the bytes were read");
  FUZZ_CHECK(same(keys_of(bytes, 3), whole), "keys depend on how the bytes were read (3)");
  return 0;
}
