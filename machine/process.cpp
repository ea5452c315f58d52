#include "machine/process.h"

#include <cstdlib>
#include <string>

namespace machine {

std::string env_get(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}
bool env_is_set(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }
std::string current_directory() { return "."; }
int change_directory(std::string_view) { return 3; }
int run_program(std::string_view, std::string_view) { return 2; }
void process_use_test_runner(bool, int) {}
const RunRecord* process_last_run() { return nullptr; }
void process_reset() {}

}  // namespace machine
