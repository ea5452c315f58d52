/*
 * Looks variables up through getenv, which needs a terminated string, so names are copied first.
 */
#include "machine/core/environment.h"

#include <cstdlib>

namespace machine {

std::string env_get(std::string_view name) {
  // Cuts at the first NUL; an empty key skips the lookup.
  std::string key(name.substr(0, name.find('\0')));
  if (key.empty()) return {};
  const char* v = std::getenv(key.c_str());
  return v ? std::string(v) : std::string();
}

bool env_is_set(std::string_view name) {
  std::string key(name.substr(0, name.find('\0')));
  return !key.empty() && std::getenv(key.c_str()) != nullptr;
}

}  // namespace machine
