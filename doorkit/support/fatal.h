// The single way out when the door cannot go on: "$door.err", the screen, the
// caller log and the caller, a 15-second pause, exit code 99.
#pragma once

#include "machine/dos/process.h"

#include <string>
#include <string_view>

namespace kit {

// The end of the program with an exit code, and an error of the old run-time,
// as the kit and the program above it throw them.
using machine::ProgramExit;
using machine::RunError;

// Run-time error numbers for failures that are not the run-time's own: the
// heap running out (as the run-time's heap overflow), and any other exception
// that escapes the door.
constexpr int kHeapErrorCode = 203;
constexpr int kUnexpectedErrorCode = 217;

void install_break_handling();
// The line that says what is wrong beside the fixed ones: a file's host path
// and the reason ("/srv/pcb/USERS: not found"). Set by whoever finds the
// fault, just before the fatal path; shown on the local screen (never to the
// caller), in "$door.err" and on standard error.
void fatal_names_file(std::string_view dos_name, std::string_view reason);
// The host path of a DOS name, made absolute, for the sysop to look at.
std::string host_file_name(std::string_view dos_name);
// Why a file cannot be opened for reading, as the host tells it ("not
// found", "permission denied", ...); empty when it can be opened.
std::string open_problem(std::string_view dos_name);
// The reason for a DOS error number, in the same words.
std::string error_reason(int dos_error);
// A line for standard error once the terminal is back (a refused caller
// log, say); the fatal report adds its own.
void note_for_stderr(std::string_view text);
// The usage lines of a wrong command line: they name nothing of the host's,
// so a start refused for it shows them wherever the door runs.
void fatal_shows_usage(std::string_view lines);
// Writes the noted lines to standard error; main calls it after the
// terminal is restored.
void report_on_stderr();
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
// it returns, the code of ProgramExit, or 99 after the fatal report
// of a RunError (its code), std::bad_alloc (kHeapErrorCode) or any
// other exception (kUnexpectedErrorCode).
int run_with_exit_trap(void (*body)(int, const char* const*), int argc, const char* const* argv);

void fatal_reset();

}  // namespace kit
