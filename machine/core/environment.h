// The process environment, read by every room that takes a setting from it.
#pragma once

#include <string>
#include <string_view>

namespace machine {

// Environment variable value, empty when unset.
std::string env_get(std::string_view name);
bool env_is_set(std::string_view name);

}  // namespace machine
