// The demo board as tools/demo.sh prepares it, for tests that run the real
// programs on it. Header only: it needs the program paths that each test
// program is built with (SOURCE_DIR, RINGINDEX_PATH, RINGDOOR_PATH).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test {

// Into `dir`: the files of data/demo, the sample bulletin (its Hidden Outpost
// the demo's own door) indexed by ringindex, and the host files from make_demo_board (USERS record 1 is the
// sysop, record 2 the test host's caller). Check HasFatalFailure() after.
inline void prepare_demo_board(const std::string& dir) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "data" / "demo"))
    if (entry.path().filename().string()[0] != '.')
      fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
  fs::copy_file(fs::path(SOURCE_DIR) / "data" / "sample.blt", fs::path(dir) / "sample.blt");
  // make_demo_board before ringindex: it gives the bulletin the demo's own board.
  const fs::path board_tool = fs::path(RINGDOOR_PATH).parent_path().parent_path() / "tools" / "make_demo_board";
  ASSERT_TRUE(fs::exists(board_tool)) << "build make_demo_board first";
  ASSERT_EQ(std::system(("'" + board_tool.string() + "' '" + dir + "'").c_str()), 0);
  const std::string indexer = "cd '" + dir + "' && '" + RINGINDEX_PATH + "' >/dev/null";
  FILE* answers = popen(indexer.c_str(), "w");
  ASSERT_NE(answers, nullptr);
  std::fputs("sample.blt\nringvale.txt\n", answers);
  ASSERT_EQ(pclose(answers), 0);
}

}  // namespace test
