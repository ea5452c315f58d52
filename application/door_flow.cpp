// Stub: replaced by the door's program flow.
#include "application/door_flow.h"

#include "machine/process.h"

namespace app {
machine::ShortString<255> listing_heading, listing_file_name;
std::string centre_text(std::string_view t, int) { return std::string(t); }
void read_configuration() {}
void title_screen() {}
void main_menu() {}
void door_main(int, const char* const*) { throw machine::ProgramExit{0}; }
void door_flow_reset() {}
}  // namespace app
