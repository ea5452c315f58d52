/*
 * Puts a caller on COM1 by writing the kit's host state directly and then opening the port.
 * FakeTerminal follows the door's output byte by byte to keep a row and column, and feeds its
 * answers to cursor requests back as the caller's input. The bound port owns the line, so a
 * returned reference is only good while that line stays bound.
 */
#include "tests/support/remote_caller.h"

#include <memory>

#include "doorkit/comm/serial_port.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "machine/core/clock.h"

namespace test {

namespace {

void connect(std::unique_ptr<machine::TestLine> owned) {
  machine::com_bind(0, std::move(owned));
  kit::sys_set_text(kit::sys_field::connect_speed, 5, "2400");
  kit::sys_set_text(kit::sys_field::dte_speed, 5, "2400");
  kit::sys_set_flag(kit::sys_field::display_flag, true);
  kit::sys_set_word(kit::sys_field::logon_minute, kit::minute_of_day());
  kit::sys_set_word(kit::sys_field::time_allowed, 60);
  kit::sys_set_word(kit::sys_field::prior_minutes, 0);
  kit::sys_set_word(kit::sys_field::conference_minutes, 0);
  kit::sys_set_word(kit::sys_field::credit_minutes, 0);
  kit::pcboard_sys_state.local_connect = false;
  kit::pcboard_sys_state.graphics_mode = true;
  kit::pcboard_dat.keyboard_timeout = 1;
  kit::user_state.user_record[kit::user_field::page_length] = 0;
  kit::comm.com_port = 0;
  kit::com_open();
}

}  // namespace

machine::TestLine& connect_remote_caller() {
  auto owned = std::make_unique<machine::TestLine>();
  // Taken before the move: ownership changes hands but the object stays where it is, so the
  // reference holds.
  machine::TestLine& line = *owned;
  connect(std::move(owned));
  return line;
}

FakeTerminal& connect_terminal_caller(TerminalKind kind) {
  auto owned = std::make_unique<FakeTerminal>(kind);
  FakeTerminal& line = *owned;
  connect(std::move(owned));
  return line;
}

void FakeTerminal::deliver(void* terminal) {
  auto* self = static_cast<FakeTerminal*>(terminal);
  self->feed(self->late_answers_);
  self->late_answers_.clear();
}

int FakeTerminal::write(const std::uint8_t* bytes, int count) {
  // Only the bytes the line accepted move the cursor, so a rest sent again later is not counted
  // twice.
  int n = TestLine::write(bytes, count);
  for (int i = 0; i < n; ++i) see(bytes[i]);
  return n;
}

void FakeTerminal::see(std::uint8_t b) {
  if (!sequence_.empty()) {
    sequence_ += static_cast<char>(b);
    // The "[" at size 2 lies within 0x40 to 0x7E and would pass for a final byte; in ESC [ 6 n,
    // "6" (0x36) continues and "n" (0x6E) ends it.
    if (sequence_.size() == 2 || b < 0x40 || b > 0x7E) return;
    if (sequence_ == "\x1b[6n" && kind_ != TerminalKind::silent) {
      const std::string answer = "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "R";
      if (answer_delay_ms > 0) {
        // Requests made while an answer is pending join it and go out on the first one's timer.
        if (late_answers_.empty()) machine::clock_schedule(answer_delay_ms, deliver, this);
        late_answers_ += answer;
      } else {
        feed(answer);
      }
    } else if (sequence_ == "\x1b[H" || (sequence_ == "\x1b[2J" && kind_ == TerminalKind::cp437)) {
      row_ = column_ = 1;
    }
    sequence_.clear();
    return;
  }
  if (b == 0x1B) {
    sequence_ = "\x1b";
  } else if (b == '\r') {
    column_ = 1;
  } else if (b == '\n') {
    ++row_;
  } else if (b >= 0x20 && (kind_ != TerminalKind::utf8 || (b & 0xC0) != 0x80)) {
    // In UTF-8 the bytes C3 A9 move one column, as A9 is a continuation byte; the other kinds move
    // two.
    ++column_;
  }
}

std::string caller_received(machine::TestLine& line) { return line.take_sent(); }

}  // namespace test
