#include "tests/support/remote_caller.h"

#include <memory>

#include "doorkit/comm/serial_port.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"

namespace test {

machine::TestLine& connect_remote_caller() {
  auto owned = std::make_unique<machine::TestLine>();
  machine::TestLine& line = *owned;
  machine::com_bind(0, std::move(owned));
  kit::sys_set_text(kit::sys_field::connect_speed, 5, "2400");
  kit::sys_set_text(kit::sys_field::dte_speed, 5, "2400");
  kit::sys_set_flag(kit::sys_field::display_flag, true);
  kit::sys_set_word(kit::sys_field::logon_minute, kit::minute_of_day());
  kit::sys_set_word(kit::sys_field::time_allowed, 60);
  kit::sys_set_word(kit::sys_field::prior_minutes, 0);
  kit::sys_set_word(kit::sys_field::conference_minutes, 0);
  kit::sys_set_word(kit::sys_field::credit_minutes, 0);
  kit::local_connect = false;
  kit::graphics_mode = true;
  kit::keyboard_timeout = 1;
  kit::user_record[kit::user_field::page_length] = 0;
  kit::com_port = 0;
  kit::com_open();
  return line;
}

std::string caller_received(machine::TestLine& line) { return line.take_sent(); }

}  // namespace test
