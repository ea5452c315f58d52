// Finding a board by name or place.
#include "application/find.h"

namespace app {

bool find_on = false;

void find_reset() { find_on = false; }

}  // namespace app
