// The caller's line as the caller's terminal wants it (caller_terminal.h):
// UTF-8 out and in for a UTF-8 terminal, a cursor home after each clear for
// one that does not home, and the probe's cursor-position answers taken out
// of the input.
#include <string>
#include <utility>

#include "codepage/cp437.h"
#include "machine/core/clock.h"
#include "machine/core/wait.h"
#include "machine/line/caller_terminal.h"
#include "machine/line/serial.h"
#include "machine/line/serial_parts.h"

namespace machine {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::string_view kClearSequence = "\x1b[2J";
constexpr std::string_view kHomeSequence = "\x1b[H";

// When a held answer's wait ends (-1: none is held): the door's wait wakes
// then, so the bytes held reach it as typed even if nothing more comes.
struct LineTerminalState {
  std::int64_t hold_due_ms = -1;
};
LineTerminalState line_terminal_state;

int wait_bound_ms() {
  if (line_terminal_state.hold_due_ms < 0) return -1;
  const std::int64_t left = line_terminal_state.hold_due_ms - clock_ms();
  // Overdue: the wait that ended then has read the line already.
  return left <= 0 ? -1 : static_cast<int>(left);
}
[[maybe_unused]] const bool waits_for_answers = wait_add_client({wait_bound_ms, nullptr, nullptr, nullptr});

class CallerLine final : public DecoratedLine {
 public:
  explicit CallerLine(std::unique_ptr<Line> inner) : DecoratedLine(std::move(inner)) {}
  ~CallerLine() override {
    if (!held_.empty()) line_terminal_state.hold_due_ms = -1;
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  int read(std::uint8_t* buffer, int max) override {
    if (queue_.empty()) {
      std::uint8_t raw[512];
      int got = inner_->read(raw, max < 512 ? max : 512);
      for (int i = 0; i < got; ++i) take_in(raw[i]);
      // An answer's rest may come over any number of reads, empty ones
      // too; past the wait what came was typed.
      if (!held_.empty() && clock_ms() - held_since_ >= kCallerAnswerWaitMs) release();
    }
    int n = 0;
    while (n < max && static_cast<std::size_t>(n) < queue_.size()) {
      buffer[n] = static_cast<std::uint8_t>(queue_[static_cast<std::size_t>(n)]);
      ++n;
    }
    queue_.erase(0, static_cast<std::size_t>(n));
    return n;
  }

  int write(const std::uint8_t* bytes, int count) override {
    std::size_t matched = clear_matched_;
    const bool utf8 = caller_terminal.caller_utf8;
    const bool home = !caller_terminal.caller_homes_on_clear;
    int taken = write_wire_forms(*inner_, owed_, bytes, count, [&](std::uint8_t b, std::string& wire) {
      if (utf8 && b >= 0x7F) {
        wire += codepage::cp437_glyph(b);
      } else {
        wire += static_cast<char>(b);
      }
      if (home && follow_clear(matched, b)) wire += kHomeSequence;
    });
    // The match goes on from the last byte taken, not the last one offered.
    for (int i = 0; i < taken; ++i) follow_clear(clear_matched_, bytes[i]);
    return taken;
  }

 private:
  // Moves `matched` (the bytes of ESC [ 2 J seen so far) on by `b`; true when
  // the sequence is complete.
  static bool follow_clear(std::size_t& matched, std::uint8_t b) {
    if (b == static_cast<std::uint8_t>(kClearSequence[matched])) {
      if (++matched < kClearSequence.size()) return false;
      matched = 0;
      return true;
    }
    matched = b == kEsc ? 1 : 0;
    return false;
  }

  // Only while the probe's answers are awaited: then a terminal's keys reach
  // the door exactly as they always did.
  void take_in(std::uint8_t b) {
    if (!held_.empty()) {
      hold(b);
    } else if (b == kEsc && caller_probe_listening()) {
      held_since_ = clock_ms();
      line_terminal_state.hold_due_ms = held_since_ + kCallerAnswerWaitMs;
      hold(b);
    } else {
      typed(b);
    }
  }

  // An ESC and what follows it, until it is a cursor-position answer
  // (ESC [ digits ; digits R, kept from the door) or plainly not one (handed
  // on as typed, every byte of it).
  void hold(std::uint8_t b) {
    held_ += static_cast<char>(b);
    const std::size_t n = held_.size();
    if (n == 1) return;
    if (n == 2) {
      if (b != '[') release();
      return;
    }
    const bool digit = b >= '0' && b <= '9';
    const bool after_digit = held_[n - 2] >= '0' && held_[n - 2] <= '9';
    if (n > kCallerAnswerLimit) return release();
    if (digit) return;
    if (b == ';' && after_digit && held_.find(';') == n - 1) return;
    if (b == 'R' && after_digit && held_.find(';') != std::string::npos) return answered();
    release();
  }

  void answered() {
    int row = 0, column = 0;
    int* v = &row;
    for (std::size_t i = 2; i + 1 < held_.size(); ++i) {
      if (held_[i] == ';') {
        v = &column;
      } else {
        // A terminal answers with a few digits; more stay at the top rather
        // than overflow.
        *v = *v > 99999 ? *v : *v * 10 + (held_[i] - '0');
      }
    }
    held_.clear();
    caller_terminal_answer(row, column);
  }

  void release() {
    line_terminal_state.hold_due_ms = -1;
    std::string bytes;
    bytes.swap(held_);
    for (char c : bytes) typed(static_cast<std::uint8_t>(c));
  }

  // A byte the caller typed: from a UTF-8 terminal, characters become the
  // CP437 byte that shows them; those CP437 lacks and broken sequences are
  // dropped, as the sysop's keyboard drops them.
  void typed(std::uint8_t b) {
    if (!caller_terminal.caller_utf8 || (b < 0x80 && reader_.pending == 0)) {
      queue_ += static_cast<char>(b);
      return;
    }
    for (;;) {
      switch (codepage::utf8_step(reader_, b)) {
        case codepage::Utf8Step::more:
        case codepage::Utf8Step::invalid: return;
        case codepage::Utf8Step::character: {
          const int pc = reader_.code_point < 0x80 ? static_cast<int>(reader_.code_point)
                                                   : codepage::cp437_from_code_point(reader_.code_point);
          if (pc >= 0) queue_ += static_cast<char>(pc);
          return;
        }
        case codepage::Utf8Step::cut_short: continue;  // the byte starts afresh
      }
    }
  }

  std::size_t clear_matched_ = 0;
  std::string held_;  // a possible answer, not yet whole
  std::int64_t held_since_ = 0;
  std::string queue_;  // typed bytes the door has not read yet
  codepage::Utf8Reader reader_;
};

}  // namespace

std::unique_ptr<Line> line_for_terminal(std::unique_ptr<Line> inner) {
  return std::make_unique<CallerLine>(std::move(inner));
}

}  // namespace machine
