// A caller on COM1 for in-process tests of the door's screens: the kit set up
// as door_start leaves it for a remote caller with ANSI graphics, without any
// host files.
#pragma once

#include <string>

#include "machine/serial.h"

namespace test {

// Binds a fresh test line to COM1 and opens the port. The caller has 60
// minutes, no page pauses and a one-minute keyboard time-out, so a test
// whose keys run out ends with a log-off instead of waiting for ever.
machine::TestLine& connect_remote_caller();

// The bytes sent to the caller so far, taken out of the line.
std::string caller_received(machine::TestLine& line);

}  // namespace test
