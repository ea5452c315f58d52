// The PC character set, for the machine's page and keys: the one table lives
// in codepage/, which ringindex links as well.
#pragma once

#include "codepage/cp437.h"

namespace machine {
using codepage::cp437_from_code_point;
using codepage::cp437_glyph;
}  // namespace machine
