// A door kit on the test machine for the console tests: a caller with time on
// the clock, an optional caller line, and actions scripted for later.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "doorkit/comm/serial_port.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/helpers.h"
#include "machine/core/clock.h"
#include "machine/line/serial.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "tests/support/test_machine.h"

namespace console_test {

class CallerIoTest : public ::testing::Test {
 public:
  void SetUp() override {
    test::reset_all();
    // After start-up the image's words are blanks; give the caller two hours
    // from now so the time limit stays out of the way.
    kit::sys_set_word(kit::sys_field::logon_minute, kit::minute_of_day());
    kit::sys_set_word(kit::sys_field::time_allowed, 120);
    kit::sys_set_word(kit::sys_field::conference_minutes, 0);
    kit::sys_set_word(kit::sys_field::credit_minutes, 0);
    kit::sys_set_word(kit::sys_field::prior_minutes, 0);
  }

  // A remote caller on COM1 through the BIOS path; what the caller receives
  // collects in the returned line.
  machine::TestLine& connect() {
    auto owned = std::make_unique<machine::TestLine>();
    owned->dtr_ = owned->rts_ = true;  // as the host leaves a port with a caller on it
    line_ = owned.get();
    machine::com_bind(0, std::move(owned));
    kit::sys_set_text(kit::sys_field::connect_speed, 5, "19200");
    kit::pcboard_sys_state.local_connect = false;
    kit::com_open();
    return *line_;
  }

  // Runs `action` when the test clock has moved `after_ms` on from now.
  void later(std::int64_t after_ms, std::function<void()> action) {
    actions_.push_back(std::move(action));
    machine::clock_schedule(
        after_ms, [](void* context) { (*static_cast<std::function<void()>*>(context))(); }, &actions_.back());
  }

  // Local keys typed `after_ms` from now.
  void keys_later(std::int64_t after_ms, std::string text) {
    later(after_ms, [text] { machine::keyboard_push_text(text); });
  }

  // Row 1..25 of the local screen without its trailing blanks.
  static std::string screen_row(int row) {
    std::string text = machine::video_row_text(row - 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  static std::int64_t elapsed_ms() { return machine::clock_test_elapsed_ms(); }

  static int count_of(const std::string& text, std::string_view what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
  }

  machine::TestLine* line_ = nullptr;

 private:
  std::deque<std::function<void()>> actions_;  // a deque keeps their addresses
};

}  // namespace console_test
