// The single way out when the door cannot go on: "$door.err", the screen, the
// caller log and the caller, a 15-second pause, exit code 99.
#pragma once

#include <string_view>

namespace kit {

// Run-time error numbers for failures that are not the run-time's own: the
// heap running out (as the run-time's heap overflow), and any other exception
// that escapes the door.
constexpr int kHeapErrorCode = 203;
constexpr int kUnexpectedErrorCode = 217;

void install_break_handling();
[[noreturn]] void fatal_error(std::string_view message);
// The two lines fatal_error adds to "$door.err", for a fault the door goes on
// after (message cut to 255 characters).
void error_note(std::string_view message);
[[noreturn]] void fatal_message(std::string_view message);
[[noreturn]] void cant_open();
// The run-time error trap: a pending run-time error (code, address) ends the
// door through fatal_error with "Runtime error: ...". There is no program
// counter here; the address is 0 unless a caller has something better.
[[noreturn]] void runtime_error_exit(int code, unsigned address = 0);

// Runs the program's body under the exit trap and gives its exit code: 0 when
// it returns, the code of machine::ProgramExit, or 99 after the fatal report
// of a machine::RunError (its code), std::bad_alloc (kHeapErrorCode) or any
// other exception (kUnexpectedErrorCode).
int run_with_exit_trap(void (*body)(int, const char* const*), int argc, const char* const* argv);

void fatal_reset();

}  // namespace kit
