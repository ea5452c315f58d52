// The door as a telnet client: a board's bytes give the same data and, when
// the answers are taken at the end, the same answers however they are split
// into reads. The answers stay bounded by what the board sent, and owed all
// at once they never pass one for each option each way.
#include <string>
#include <vector>

#include "machine/net/telnet_client.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Filtered {
  std::string data;
  std::string replies;
};

machine::TelnetClientState start_state() {
  machine::TelnetClientState state;
  state.terminal_type = "ANSI";
  state.columns = 80;
  state.rows = 255;
  return state;
}

// The answers are taken after each read (`each_read`) or once at the end.
Filtered filter(const std::string& bytes, std::size_t chunk, bool each_read) {
  machine::TelnetClientState state = start_state();
  Filtered out;
  if (chunk == 0) chunk = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    std::vector<std::uint8_t> buffer(
        bytes.begin() + static_cast<std::ptrdiff_t>(at),
        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + chunk)));
    const int count = static_cast<int>(buffer.size());
    const int kept = machine::telnet_client_input(state, buffer.data(), count, buffer.data());
    FUZZ_CHECK(kept >= 0 && kept <= count, "more data out than in");
    out.data.append(buffer.begin(), buffer.begin() + kept);
    if (each_read) machine::telnet_client_answers(state, out.replies);
  }
  const std::size_t before = out.replies.size();
  machine::telnet_client_answers(state, out.replies);
  // Each option each way, the window (doubled 255s) and the terminal type.
  FUZZ_CHECK(out.replies.size() - before <= 256 * 2 * 3 + 13 + 10 + state.terminal_type.size(),
             "more owed than one answer an option");
  // Each command of three bytes is answered with at most one command and a
  // window or a terminal type: never more than the board could ask for.
  FUZZ_CHECK(out.replies.size() <= bytes.size() * 6 + 16, "answers out of all proportion");
  return out;
}

}  // namespace

// Input: a byte choosing the read size of the split run, then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string bytes = fuzz::text(data + 1, size - 1);
  const Filtered whole = filter(bytes, 0, false);
  for (std::size_t chunk : {std::size_t{1}, static_cast<std::size_t>(data[0] % 7 + 2)}) {
    const Filtered split = filter(bytes, chunk, false);
    FUZZ_CHECK(split.data == whole.data, "data depends on the reads (chunk " + std::to_string(chunk) + ")");
    FUZZ_CHECK(split.replies == whole.replies, "answers depend on the reads (chunk " + std::to_string(chunk) + ")");
    FUZZ_CHECK(filter(bytes, chunk, true).data == whole.data, "data depends on when answers are taken");
  }
  // The caller's bytes for the board: every 255 doubled.
  const machine::TelnetClientState state = start_state();
  const std::string wire = machine::telnet_client_output(state, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         static_cast<int>(bytes.size()));
  std::size_t iacs = 0;
  for (char c : bytes) iacs += static_cast<unsigned char>(c) == 255 ? 1 : 0;
  std::size_t wire_iacs = 0;
  for (char c : wire) wire_iacs += static_cast<unsigned char>(c) == 255 ? 1 : 0;
  FUZZ_CHECK(wire_iacs == 2 * iacs, "a 255 not doubled for the board");
  return 0;
}
