// The two file names ringindex works with: from its command line, or asked
// for before it builds anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace indexer {

// The longest answer a prompt takes; a name given on the command line is kept
// whole.
inline constexpr std::size_t file_name_capacity = 30;
inline constexpr std::string_view default_blt_file_name = "blt1";
inline constexpr std::string_view default_listing_file_name = "ringvale.txt";

inline std::string blt_file_name;
inline std::string listing_file_name;
// Set by take_file_names: the run then asks nothing.
inline bool file_names_given = false;

// Names from the command line; an empty listing name means the default.
void take_file_names(std::string_view blt_name, std::string_view listing_name);
// Asks for the BLT file and the listing record file, with their defaults.
// An answer longer than file_name_capacity is refused (RunError): cut, it
// would name another file.
void ask_file_names();
void prompts_reset();

}  // namespace indexer
