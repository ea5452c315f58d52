// Process services: how the program ends, the current directory, and
// running another program with the terminal handed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "machine/core/environment.h"

namespace machine {

// Thrown to end the program with an exit code; caught in main, so the
// terminal is put back on every way out.
struct ProgramExit {
  int code;
};

// An error the old run-time would have raised: I/O error numbers (2, 3, 5,
// 100 to 106), heap errors (200, 203, ...). Caught by the door's exit trap.
struct RunError {
  int code;
  std::string detail;
};

// Writes all of `text` to `fd` if it takes it, without waiting and without
// dying of SIGPIPE when nobody reads: for a last word on a line that may be
// gone.
void write_all_quietly(int fd, std::string_view text);

// Current directory as a host path.
std::string current_directory();
// Changes directory (a DOS name, mapped like file names); 0 or a DOS error code.
int change_directory(std::string_view dos_path);

// Runs a program (host path or DOS name) with an argument tail and waits for
// it. The sysop terminal is handed over while it runs and redrawn after.
// Returns 0 when it ran, or a DOS error code when it could not be started.
int run_program(std::string_view program, std::string_view tail);

// The sysop's command interpreter: `comspec` when it names one, else the
// login shell ($SHELL), else /bin/sh. Linux sets no COMSPEC of its own.
std::string sysop_shell(std::string_view comspec);

// Test side: what run_program would have run, instead of running it.
struct RunRecord {
  std::string program;
  std::string tail;
};
void process_use_test_runner(bool on, int result = 0);
const RunRecord* process_last_run();

// Bytes of the main stack in use, and bytes free in the heap (for the
// sysop's memory key).
std::size_t stack_in_use();
std::size_t heap_free_bytes();

void process_reset();

}  // namespace machine
