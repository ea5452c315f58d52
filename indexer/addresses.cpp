// Telnet addresses in the entries ringindex takes. A line without "://" is
// passed over at the cost of one search.
#include "indexer/addresses.h"

#include "indexer/message_text.h"
#include "listing/telnet_address.h"

namespace indexer {

namespace {

// True when the line names an address; a malformed one is kept for the
// warning.
bool look_at(std::string_view line, std::int64_t line_number) {
  if (line.find("://") == std::string_view::npos) return false;
  listing::TelnetAddress address;
  const listing::AddressFound found = listing::telnet_address_in(line, address);
  if (found == listing::AddressFound::malformed) {
    std::size_t at = line.find("://");
    std::size_t start = at >= 6 ? at - 6 : 0;
    std::string_view text = line.substr(start);
    text = text.substr(0, text.find_first_of(" \t"));
    if (malformed_addresses.size() < kMalformedKept)
      malformed_addresses.push_back({line_number, shown_text(text)});
    else
      ++more_malformed;
  }
  return found == listing::AddressFound::found;
}

}  // namespace

void addresses_note(std::string_view line_1, std::string_view line_2, std::int64_t second_line_number) {
  const bool first = look_at(line_1, second_line_number - 1);
  const bool second = look_at(line_2, second_line_number);
  if (first || second) ++address_count;
}

void addresses_reset() {
  address_count = 0;
  malformed_addresses.clear();
  more_malformed = 0;
}

}  // namespace indexer
