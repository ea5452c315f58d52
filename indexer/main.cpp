// ringindex: builds the listing record file and ac.idx from the BLT file.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "indexer/console.h"
#include "indexer/ringindex.h"

int main() {
  // A closed console pipe must not kill the run half-way through the files.
  std::signal(SIGPIPE, SIG_IGN);
  indexer::console_start(stdout, stdin, ::isatty(STDOUT_FILENO) == 1);
  return indexer::ringindex_run();
}
