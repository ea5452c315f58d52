// The boards' telnet addresses, as ringindex sees them: how many entries
// carry one, and the telnet:// texts the door could not connect to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace indexer {

inline std::int64_t address_count = 0;  // entries with a telnet address
struct MalformedAddress {
  std::int64_t line;  // of the bulletin
  std::string text;   // from telnet:// to the next blank
};
// The first few, in the order met; the rest are only counted.
inline constexpr std::size_t kMalformedKept = 20;
inline std::vector<MalformedAddress> malformed_addresses;
inline std::int64_t more_malformed = 0;

// Looks at the two lines of an entry, the second being bulletin line
// `second_line_number`.
void addresses_note(std::string_view line_1, std::string_view line_2, std::int64_t second_line_number);
void addresses_reset();

}  // namespace indexer
