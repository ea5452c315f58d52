// The ringindex program: two names (asked for unless given), one pass over
// the BLT file, two totals, warnings about what callers will not find.
#pragma once

namespace indexer {

// The whole run on a started console; returns the exit code (0, or the
// number of the error that ended it, after its one-line report).
int ringindex_run();
// Puts every module of the program back to its start values.
void ringindex_reset();

}  // namespace indexer
