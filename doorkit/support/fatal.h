// The single way out when the door cannot go on: "$door.err", the screen, the
// caller log and the caller, a 15-second pause, exit code 99.
#pragma once

#include <string_view>

namespace kit {

void install_break_handling();
[[noreturn]] void fatal_error(std::string_view message);
[[noreturn]] void fatal_message(std::string_view message);
[[noreturn]] void cant_open();
// The run-time error trap: a pending run-time error (code, address) ends the
// door through fatal_error with "Runtime error: ...".
[[noreturn]] void runtime_error_exit(int code, unsigned address = 0);

void fatal_reset();

}  // namespace kit
