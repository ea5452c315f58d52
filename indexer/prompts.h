// The two questions ringindex asks before it builds anything.
#pragma once

#include <cstddef>

#include "machine/short_string.h"

namespace indexer {

inline constexpr std::size_t file_name_capacity = 30;
using FileName = machine::ShortString<file_name_capacity>;

inline FileName blt_file_name;
inline FileName listing_file_name;

// Asks for the BLT file and the listing record file, with their defaults.
void ask_file_names();
void prompts_reset();

}  // namespace indexer
