// ringdoor: the area-code directory door.
#include "application/door_flow.h"
#include "machine/process.h"

int main(int argc, char** argv) {
  try {
    app::door_main(argc, argv);
  } catch (const machine::ProgramExit& e) {
    return e.code;
  }
}
