/*
 * Turns a machine::ProgramExit thrown by a body into a return value, and resets the machine before
 * entering each test's new folder.
 */
#include "tests/support/machine_fixture.h"

#include <filesystem>

#include "machine/dos/process.h"
#include "tests/support/test_machine.h"

namespace test {

int exit_code_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const machine::ProgramExit& e) {
    return e.code;
  }
  return -1;
}

void TempDirTest::SetUp() {
  reset_all();
  dir_ = make_temp_dir();
}

void TempDirTest::TearDown() { std::filesystem::remove_all(dir_); }

}  // namespace test
