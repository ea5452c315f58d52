// The boards' telnet addresses, as ringindex sees them: how many entries
// carry one, each entry's first address kept whole in the address file
// (listing/address_file.h) through files.h, and the telnet:// texts the door
// could not connect to.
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

// Addresses that are not kept, so that the door does not offer them: one
// longer than the address file holds, or one of a long line that cannot be
// read again whole (a bulletin from a pipe) and runs to where it was cut.
struct LostAddress {
  std::int64_t line;       // of the bulletin
  std::size_t length = 0;  // in characters; 0 for one cut off
};
inline std::vector<LostAddress> lost_addresses;  // the first kMalformedKept
inline std::int64_t more_lost = 0;

// A long line is looked at this far, at most, for its address.
inline constexpr std::size_t kWholeLineLimit = 4096;

// Looks at the two lines of an entry, the second being bulletin line
// `second_line_number`, the entry being record `record` of the listing.
void addresses_note(std::string_view line_1, std::string_view line_2, std::int64_t second_line_number,
                    std::int64_t record);
void addresses_reset();

}  // namespace indexer
