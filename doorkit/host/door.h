// Door start and stop.
#pragma once

#include "machine/short_string.h"

namespace kit {

extern machine::ShortString<20> program_name;
extern bool local_mode;
extern machine::ShortString<50> home_directory;

void door_start();
[[noreturn]] void door_stop();
void local_login();
void read_kit_config();

void door_reset();

}  // namespace kit
