// Stub: replaced by door start and stop.
#include "doorkit/host/door.h"

#include "machine/process.h"

namespace kit {
machine::ShortString<20> program_name = "Morvane";
bool local_mode = false;
machine::ShortString<50> home_directory;
void door_start() {}
void door_stop() { throw machine::ProgramExit{0}; }
void local_login() {}
void read_kit_config() {}
void door_reset() {}
}  // namespace kit
