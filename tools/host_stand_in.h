// What a host hands the door, for the programs that stand in for the host
// (test_host, line_demo and the benchmarks). Header only: every tools/*.cpp
// and bench/*.cpp is a program of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"

namespace tools {

struct HostCaller {
  std::string_view first_name;
  std::string_view full_name;
  // DTE and connect speed alike: a door waits 5 s before hanging up a modem
  // whose two speeds differ, which a socket does not need.
  std::string_view speed;
  bool error_corrected;
};

// PCBOARD.SYS as a host writes it before running the door, for a remote
// caller on USERS record 2 logged on now with an hour.
inline std::string pcboard_sys_now(const HostCaller& caller) {
  namespace sys = kit::sys_field;
  std::vector<std::uint8_t> image(kit::kPcboardSysSize, ' ');
  std::uint8_t* bytes = image.data();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char logon_time[6];
  std::snprintf(logon_time, sizeof logon_time, "%02d:%02d", local.tm_hour, local.tm_min);
  kit::put_field(bytes, sys::display_flag, 2, "-1");
  kit::put_field(bytes, sys::printer_flag, 2, " 0");
  kit::put_field(bytes, sys::page_bell_flag, 2, " 0");
  kit::put_field(bytes, sys::caller_alarm_flag, 2, "-1");
  if (caller.error_corrected) kit::put_field(bytes, sys::error_corrected_flag, 2, "-1");
  bytes[sys::graphics_code] = 'Y';  // ANSI graphics
  kit::put_field(bytes, sys::dte_speed, 5, caller.speed);
  kit::put_field(bytes, sys::connect_speed, 5, caller.speed);
  kit::put_word(bytes, sys::user_record_number, 2);
  kit::put_field(bytes, sys::first_name, 15, caller.first_name);
  kit::put_word(bytes, sys::logon_minute, static_cast<std::uint16_t>(local.tm_hour * 60 + local.tm_min));
  kit::put_word(bytes, sys::prior_minutes, 0);
  kit::put_field(bytes, sys::logon_time, 5, logon_time);
  kit::put_word(bytes, sys::time_allowed, 60);
  bytes[sys::conference] = 0;
  kit::put_word(bytes, sys::conference_minutes, 0);
  kit::put_word(bytes, sys::credit_minutes, 0);
  kit::put_field(bytes, sys::full_name, 25, caller.full_name);
  kit::put_word(bytes, sys::time_remaining, 60);
  return std::string(image.begin(), image.end());
}

// A LOCAL run of `program` as local_login starts it, without the host files:
// logged on now with two hours, so a wait is a plain idle wait.
inline void start_local_run(const char* program) {
  const char* const args[] = {program, "NONE", ".", "LOCAL"};
  kit::init_environment(4, args);
  kit::sys_set_word(kit::sys_field::logon_minute, kit::minute_of_day());
  kit::sys_set_word(kit::sys_field::time_allowed, 120);
  kit::sys_set_word(kit::sys_field::conference_minutes, 0);
  kit::sys_set_word(kit::sys_field::credit_minutes, 0);
  kit::sys_set_word(kit::sys_field::prior_minutes, 0);
}

}  // namespace tools
