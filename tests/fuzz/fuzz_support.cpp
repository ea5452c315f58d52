/*
 * Keeps one temporary folder per process and makes it the working directory before an input runs,
 * so relative file names land there. The folder's path sits in a file-level string, which the exit
 * handler reads to delete the folder.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "machine/dos/process.h"
#include "tests/support/test_machine.h"

namespace fuzz {

namespace {

std::string scratch;

void remove_scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

void enter_scratch_folder() {
  if (scratch.empty()) {
    scratch = test::make_temp_dir(false);
    std::atexit(remove_scratch);
  }
  // A target may have changed folder (the door follows its system folder).
  if (chdir(scratch.c_str()) != 0) fail(__FILE__, __LINE__, "cannot enter " + scratch);
}

void fresh_machine() {
  enter_scratch_folder();
  test::reset_all();
}

// Only the two machine exceptions turn into false; an exception of another type passes through to
// the caller.
bool returns(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const machine::ProgramExit&) {
    return false;
  } catch (const machine::RunError&) {
    return false;
  }
}

void fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
  std::abort();
}

}  // namespace fuzz
