// ringdoor's own options: answered on standard output at once, nothing else
// touched; every other wrong command line keeps the usage and exit 99.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/test_machine.h"

namespace {

struct DoorRun {
  int code;
  std::string out;
};

DoorRun run_in(const std::string& dir, const std::string& args) {
  const std::string command = "cd '" + dir + "' && '" RINGDOOR_PATH "' " + args + " </dev/null 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  DoorRun r{-1, ""};
  if (p == nullptr) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(RingdoorCommandLine, HelpAndVersionAnswerAtOnceOtherWordsAreDoorRuns) {
  struct Row {
    const char* args;
    int code;
    const char* out;  // the start of standard output
    bool error_file;  // $door.err written
  };
  for (const Row& r :
       {Row{"--help", 0, "Usage: ringdoor CONFIG_FILE SYSTEM_DIR", false},
        Row{"--version", 0, "ringdoor " RINGVALE_VERSION "\n", false}, Row{"--helpme", 99, "", true}}) {
    SCOPED_TRACE(r.args);
    const std::string dir = test::make_temp_dir(false);
    DoorRun run = run_in(dir, r.args);
    EXPECT_EQ(run.code, r.code);
    EXPECT_EQ(run.out.substr(0, std::string(r.out).size()), r.out);
    EXPECT_EQ(std::filesystem::exists(dir + "/$door.err"), r.error_file);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
