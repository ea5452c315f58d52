// Door start and stop.
#pragma once

#include "machine/core/short_string.h"

namespace kit {

extern machine::ShortString<20>& program_name;
extern bool& local_mode;
// Wider than the other paths: a cut Linux working folder would make the
// return from the DOS shell fail and end the door.
extern machine::ShortString<255>& home_directory;

void door_start();
[[noreturn]] void door_stop();
void local_login();
void read_kit_config();

void door_reset();

}  // namespace kit
