// ringdoor --attach [NODE | SOCKET | FOLDER]: this terminal becomes the
// console of a door that runs headless.
#pragma once

#include <string_view>

namespace kit {

// The attach program; its exit code: 0 when the door ended or the sysop
// detached, 1 when there was nothing to attach to, 2 for a bad command line.
int attach_main(std::string_view target, bool extra_arguments);

}  // namespace kit
