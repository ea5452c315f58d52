// The usual start of a test of the kit's host side: the test machine reset,
// a fresh folder to write host files into, and a way to see how the program
// ended.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace test {

// The exit code of the program end (machine::ProgramExit) that `body` runs
// into, or -1 when it returns.
int exit_code_of(const std::function<void()>& body);

// A test on the freshly reset test machine whose current directory is a new
// temporary folder `dir_`, removed after the test.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string dir_;
};

}  // namespace test
