// Door start and stop.
#pragma once

#include <string_view>

#include "machine/core/short_string.h"

namespace kit {

// The door's own state, with its start values.
struct Door {
  machine::ShortString<20> program_name = "Morvane";
  bool local_mode = false;
  // Wider than the other paths: a cut Linux working folder would make the
  // return from the DOS shell fail and end the door.
  machine::ShortString<255> home_directory;
  // The usage lines go to the local screen, which is gone once the sysop's
  // terminal is handed back; they are repeated on standard error at exit so a
  // sysop who typed the command in a shell still sees them. Not when the caller
  // is on standard input and output: the caller has no use for them.
  bool usage_due_at_exit = false;
};
extern Door door;

// Before the run: nobody gets the terminal until the door knows whether it
// is the caller's; a hang-up or a host's end of the node read as a lost
// carrier; the local screen.
void door_program_start();
// After the run: the attached consoles told how it ended (`ending`), the
// page dump, the terminal put back.
void door_program_end(std::string_view ending);

void door_start();
[[noreturn]] void door_stop();
void local_login();
void read_kit_config();

void door_reset();

}  // namespace kit
