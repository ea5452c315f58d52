// The load tool end to end: a short run against the test host on the demo
// board, with a door that serves and with one that fails at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/demo_board.h"
#include "tests/support/test_machine.h"

namespace {

struct LoadRun {
  int exit_code = -1;
  std::string output;
};

LoadRun load(const std::string& board, const std::string& door) {
  const std::string command = std::string(BUILD_DIR) + "/tools/load_callers --callers 3 --seconds 2 " +
                              TEST_HOST_PATH + " " + board + " " + door + " 2>&1";
  LoadRun run;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return run;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) run.output.append(buffer, n);
  int status = pclose(out);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(LoadCallers, ReportsSessionsAndFailures) {
  const std::string board = test::make_temp_dir(false);
  test::prepare_demo_board(board);
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  const LoadRun served = load(board, RINGDOOR_PATH);
  EXPECT_EQ(served.exit_code, 0) << served.output;
  EXPECT_NE(served.output.find("failures: 0\n"), std::string::npos) << served.output;
  EXPECT_NE(served.output.find("doors still running at the end: 0\n"), std::string::npos) << served.output;
  EXPECT_EQ(served.output.find("sessions served: 0 "), std::string::npos) << served.output;

  // A door that ends at once: every round fails, for a reason the tool names.
  const LoadRun failing = load(board, "/bin/false");
  EXPECT_EQ(failing.exit_code, 1) << failing.output;
  EXPECT_NE(failing.output.find("sessions served: 0 "), std::string::npos) << failing.output;
  EXPECT_NE(failing.output.find("caller: connection closed before \"Enter your choice \""), std::string::npos)
      << failing.output;
  EXPECT_NE(failing.output.find("host: door ended with exit code 1"), std::string::npos) << failing.output;
  std::filesystem::remove_all(board);
}

}  // namespace
