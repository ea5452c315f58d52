// Synchronet's BBS list (sbbslist.json): a JSON array of boards, read whole
// (it is bounded), each board taken as it is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace indexer {

// A list larger than this is refused before it is read.
inline constexpr std::size_t sbl_size_limit = 32 * 1024 * 1024;

// Takes every board of `text` (named `name` in messages) into the import.
// Throws ImportError at a fault that stops the reading; a board that cannot
// be read is a fault of its own and the rest are read.
void import_sbl_text(std::string_view text, std::string_view name);
// The same for the file at `path`. Throws ImportError.
void import_sbl(const std::string& path);

// The area code and number of a phone number as a list writes it, free form:
// true for a North American one (+1 and ten digits, or ten digits alone).
bool sbl_north_american(std::string_view phone, std::string& area_code, std::string& number);

}  // namespace indexer
