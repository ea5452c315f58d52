// The test machine: a headless console, the test clock, and every module of
// the door back at its start values.
#pragma once

#include <string>

#include "machine/core/clock.h"

namespace test {

// Start of the test clock unless a test sets another.
constexpr machine::DateTime kTestStart{2026, 12, 22, 10, 0, 0, 0};

// Puts the machine and every module back to start values; the console is
// headless and the clock is the test clock at `start`.
void reset_all(const machine::DateTime& start = kTestStart);

// A fresh empty folder under the system's temporary folder, removed with
// all it holds when the test program ends; the current directory is changed
// to it when `enter` is true.
std::string make_temp_dir(bool enter = true);

// The tests run as a root that may act as other users: not a user's own
// root in a user namespace (`unshare -r`), which owns nothing outside it.
bool acts_as_any_user();

// Reads a whole file (empty when missing) and writes one.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace test
