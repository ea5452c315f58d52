// The caller's line as a UTF-8 or CP437 terminal's: what the caller types
// comes out the same, and the probe's answers are counted the same, however
// the bytes are split into arrivals; what the door writes reaches the wire
// whole, in the same bytes, however little the line takes at a time.
#include <memory>
#include <string>

#include "machine/caller_terminal.h"
#include "machine/serial.h"
#include "machine/serial_parts.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Typed {
  std::string bytes;
  bool answered = false;
};

Typed typed(const std::string& input, std::size_t chunk) {
  machine::caller_probe_start(-1);
  auto owned = std::make_unique<machine::TestLine>();
  machine::TestLine* raw = owned.get();
  auto line = machine::line_caller(std::move(owned));
  Typed out;
  if (chunk == 0) chunk = input.size() + 1;
  std::uint8_t buffer[600];
  // One read for each arrival, as the UART takes them; an empty read (time
  // passing with nothing new) only at the end.
  auto take = [&](int n) {
    FUZZ_CHECK(n >= 0 && n <= static_cast<int>(sizeof buffer), "read past the buffer");
    out.bytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  };
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    raw->feed(input.substr(at, chunk));
    take(line->read(buffer, sizeof buffer));
  }
  for (int n; (n = line->read(buffer, sizeof buffer)) > 0;) take(n);
  out.answered = machine::caller_probe_answered();
  return out;
}

std::string wire(const std::string& door, int room) {
  auto owned = std::make_unique<machine::TestLine>();
  machine::TestLine* raw = owned.get();
  auto line = machine::line_caller(std::move(owned));
  std::size_t at = 0;
  for (int tries = 0; at < door.size() && tries < 100000; ++tries) {
    raw->write_room_ = room;
    const int taken =
        line->write(reinterpret_cast<const std::uint8_t*>(door.data() + at), static_cast<int>(door.size() - at));
    FUZZ_CHECK(taken >= 0 && static_cast<std::size_t>(taken) <= door.size() - at, "took more than offered");
    at += static_cast<std::size_t>(taken);
  }
  raw->write_room_ = -1;
  line->set_dtr(false);
  FUZZ_CHECK(at == door.size(), "the door's bytes were not all taken");
  return raw->sent();
}

}  // namespace

// Input: a byte of modes (UTF-8, homes on a clear, the read and write
// sizes), then the bytes, used both as typed and as written by the door.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string bytes = fuzz::text(data + 1, size - 1);
  machine::caller_terminal_reset();
  machine::caller_utf8 = (data[0] & 1) != 0;
  machine::caller_homes_on_clear = (data[0] & 2) != 0;
  const Typed whole = typed(bytes, 0);
  FUZZ_CHECK(whole.bytes.size() <= bytes.size(), "more typed than came");
  for (std::size_t chunk : {std::size_t{1}, static_cast<std::size_t>((data[0] >> 2) % 7 + 2)}) {
    machine::caller_utf8 = (data[0] & 1) != 0;
    const Typed split = typed(bytes, chunk);
    FUZZ_CHECK(split.bytes == whole.bytes, "typed bytes depend on the reads");
    FUZZ_CHECK(split.answered == whole.answered, "answers depend on the reads");
  }
  const std::string all = wire(bytes, -1);
  FUZZ_CHECK(wire(bytes, (data[0] >> 5) + 1) == all, "the wire depends on what the line takes");
  if (!machine::caller_utf8 && machine::caller_homes_on_clear)
    FUZZ_CHECK(all == bytes, "a CP437 terminal's bytes changed");
  machine::caller_terminal_reset();
  return 0;
}
