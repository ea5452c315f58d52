// The telnet filter: the caller's bytes give the same data and the same
// answers however they are split into reads.
#include <string>
#include <vector>

#include "machine/core/telnet.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Filtered {
  std::string data;
  std::string replies;
  std::string terminal_type;
  int columns = 0;
  int rows = 0;
};

// `bytes` through a fresh filter, read `chunk` bytes at a time (all at once
// when chunk is 0); the filter works in place, as the line does.
Filtered filter(const std::string& bytes, std::size_t chunk) {
  machine::TelnetState state;
  Filtered out;
  out.replies = machine::telnet_offer(state);
  if (chunk == 0) chunk = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    std::vector<std::uint8_t> buffer(
        bytes.begin() + static_cast<std::ptrdiff_t>(at),
        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + chunk)));
    const int count = static_cast<int>(buffer.size());
    const int kept = machine::telnet_input(state, buffer.data(), count, buffer.data(), out.replies);
    FUZZ_CHECK(kept >= 0 && kept <= count, "more data out than in");
    out.data.append(buffer.begin(), buffer.begin() + kept);
  }
  out.terminal_type = state.terminal_type;
  out.columns = state.columns;
  out.rows = state.rows;
  FUZZ_CHECK(out.terminal_type.size() <= machine::telnet::subnegotiation_kept, "a terminal type past the limit");
  return out;
}

}  // namespace

// Input: a byte choosing the read size of the split run, then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string bytes = fuzz::text(data + 1, size - 1);
  const Filtered whole = filter(bytes, 0);
  for (std::size_t chunk : {std::size_t{1}, static_cast<std::size_t>(data[0] % 7 + 2)}) {
    const Filtered split = filter(bytes, chunk);
    FUZZ_CHECK(split.data == whole.data, "data depends on the reads (chunk " + std::to_string(chunk) + ")");
    FUZZ_CHECK(split.replies == whole.replies, "answers depend on the reads (chunk " + std::to_string(chunk) + ")");
    FUZZ_CHECK(
        split.terminal_type == whole.terminal_type && split.columns == whole.columns && split.rows == whole.rows,
        "what the client told depends on the reads");
  }
  return 0;
}
