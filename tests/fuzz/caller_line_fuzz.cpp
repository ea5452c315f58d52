// The caller's line as a UTF-8 or CP437 terminal's: what the caller types
// comes out the same, and the probe's answers are counted the same, however
// the bytes are split into arrivals, with any number of empty reads between
// them; past the probe's grace every byte is the caller's. What the door
// writes reaches the wire whole, in the same bytes, however little the line
// takes at a time.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/line/caller_terminal.h"
#include "machine/line/serial.h"
#include "machine/line/serial_parts.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Typed {
  std::string bytes;
  bool answered = false;
  bool utf8 = false;  // what the answers settled, after the reads
  bool homes = false;
};

// How the bytes arrive: each step is a piece of 1-16 bytes, then 0-3 empty
// reads (time standing still); the steps repeat until the input is used.
// None: one piece.
Typed typed(const std::string& input, const std::vector<std::uint8_t>& steps, bool past_grace) {
  machine::caller_terminal_reset();
  machine::caller_probe_start(-1);
  if (past_grace) {
    machine::caller_probe_finish(machine::Charset::automatic);
    machine::clock_advance_ms(machine::kCallerProbeGraceMs);
  }
  auto owned = std::make_unique<machine::TestLine>();
  machine::TestLine* raw = owned.get();
  auto line = machine::line_for_terminal(std::move(owned));
  Typed out;
  std::uint8_t buffer[600];
  auto take = [&] {
    const int n = line->read(buffer, sizeof buffer);
    FUZZ_CHECK(n >= 0 && n <= static_cast<int>(sizeof buffer), "read past the buffer");
    out.bytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    return n;
  };
  std::size_t at = 0;
  for (std::size_t step = 0; at < input.size(); ++step) {
    const std::uint8_t s = steps.empty() ? 0 : steps[step % steps.size()];
    const std::size_t piece = steps.empty() ? input.size() : static_cast<std::size_t>(s & 15) + 1;
    raw->feed(input.substr(at, piece));
    at += piece;
    // A read takes up to 512 bytes: as many as the piece needs.
    for (std::size_t left = piece; left > 0; left -= std::min<std::size_t>(left, 512)) take();
    for (int empty = (s >> 4) & 3; empty > 0; --empty) take();
  }
  // Quiet past any answer's wait: what is held is the caller's.
  machine::clock_advance_ms(machine::kCallerAnswerWaitMs);
  while (take() > 0) {
  }
  out.answered = machine::caller_probe_answered();
  machine::caller_probe_finish(machine::Charset::automatic);
  out.utf8 = machine::caller_terminal.caller_utf8;
  out.homes = machine::caller_terminal.caller_homes_on_clear;
  return out;
}

// `part` keeps its bytes in order within `whole`.
bool in_order_within(const std::string& part, const std::string& whole) {
  std::size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

std::string wire(const std::string& door, int room) {
  auto owned = std::make_unique<machine::TestLine>();
  machine::TestLine* raw = owned.get();
  auto line = machine::line_for_terminal(std::move(owned));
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

// Input: a byte of modes (UTF-8, homes on a clear, the write size), a
// count of steps (low 3 bits) and the steps, then the bytes, used both as
// typed and as written by the door.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t step_count = std::min<std::size_t>(data[1] & 7, size - 2);
  const std::vector<std::uint8_t> steps(data + 2, data + 2 + step_count);
  const std::string bytes = fuzz::text(data + 2 + step_count, size - 2 - step_count);
  machine::clock_use_test({2026, 1, 5, 10, 0, 0, 0});
  const bool utf8 = (data[0] & 1) != 0;
  auto reset = [&] {
    machine::caller_terminal_reset();
    machine::caller_terminal.caller_utf8 = utf8;
    machine::caller_terminal.caller_homes_on_clear = (data[0] & 2) != 0;
  };
  reset();
  const Typed whole = typed(bytes, {}, false);
  FUZZ_CHECK(whole.bytes.size() <= bytes.size(), "more typed than came");
  if (!utf8) FUZZ_CHECK(in_order_within(whole.bytes, bytes), "a CP437 caller's bytes changed");
  for (const std::vector<std::uint8_t>& split : {steps, std::vector<std::uint8_t>{0x30}}) {
    reset();
    const Typed pieces = typed(bytes, split, false);
    FUZZ_CHECK(pieces.bytes == whole.bytes, "typed bytes depend on the reads");
    FUZZ_CHECK(pieces.answered == whole.answered && pieces.utf8 == whole.utf8 && pieces.homes == whole.homes,
               "answers depend on the reads");
  }
  reset();
  const Typed late = typed(bytes, steps, true);
  // Settled as CP437 with no answer: every byte is the caller's, as it came.
  FUZZ_CHECK(!late.answered && !late.utf8 && late.homes, "an answer counted past the grace");
  FUZZ_CHECK(late.bytes == bytes, "a key lost past the grace");
  reset();
  const std::string all = wire(bytes, -1);
  FUZZ_CHECK(wire(bytes, (data[0] >> 2) + 1) == all, "the wire depends on what the line takes");
  if (!machine::caller_terminal.caller_utf8 && machine::caller_terminal.caller_homes_on_clear)
    FUZZ_CHECK(all == bytes, "a CP437 terminal's bytes changed");
  machine::caller_terminal_reset();
  machine::clock_use_real();
  return 0;
}
