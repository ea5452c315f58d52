// What every fuzz target shares: a scratch folder of its own, the test
// machine reset between inputs, and a loud stop when a check fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace fuzz {

// Enters this process's scratch folder (made on first use, removed at exit).
void enter_scratch_folder();

// The test machine at its start values, in the scratch folder.
void fresh_machine();

// Runs `body`; false when it ended the program as the door ends it (an exit
// code, or a run-time error for the exit trap), true when it returned.
bool returns(const std::function<void()>& body);

inline std::string text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Reports a broken property and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(const char* file, int line, const std::string& what);

}  // namespace fuzz

#define FUZZ_CHECK(condition, what)                             \
  do {                                                          \
    if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, (what)); \
  } while (false)
