// Stub: replaced by the fatal error path.
#include "doorkit/support/fatal.h"

#include "machine/process.h"

namespace kit {
void install_break_handling() {}
void fatal_error(std::string_view) { throw machine::ProgramExit{99}; }
void fatal_message(std::string_view m) { fatal_error(m); }
void cant_open() { fatal_error("Can't open"); }
void runtime_error_exit(int, unsigned) { fatal_error("Runtime error"); }
void fatal_reset() {}
}  // namespace kit
