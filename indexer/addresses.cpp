// Telnet addresses in the entries ringindex takes. A line without "://" is
// passed over at the cost of one search; a line the bulletin reader cut is
// read again whole for it.
#include "indexer/addresses.h"

#include "indexer/bulletin.h"
#include "indexer/files.h"
#include "indexer/message_text.h"
#include "listing/address_file.h"
#include "listing/telnet_address.h"

namespace indexer {

namespace {

// The whole of each of an entry's two lines, when it was cut.
std::string whole_lines[2];

void lose(std::int64_t line_number, std::size_t length) {
  if (lost_addresses.size() < kMalformedKept)
    lost_addresses.push_back({line_number, length});
  else
    ++more_lost;
}

// The line's address; a malformed one is kept for the warning. `cut_off`
// says whether the line may go on past what could be read of it.
listing::AddressFound look_at(std::string_view line, std::int64_t line_number, std::string& whole, bool& cut_off,
                              listing::TelnetAddress& address) {
  cut_off = false;
  switch (bulletin_whole_line(line_number, kWholeLineLimit, whole)) {
    case WholeLine::not_cut: break;
    case WholeLine::read:
      cut_off = whole.size() >= kWholeLineLimit;
      line = whole;
      break;
    case WholeLine::unreadable: cut_off = true; break;
  }
  if (line.find("://") == std::string_view::npos) return listing::AddressFound::none;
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
  cut_off = cut_off && address.token_end >= line.size();
  return found;
}

}  // namespace

void addresses_note(std::string_view line_1, std::string_view line_2, std::int64_t second_line_number,
                    std::int64_t record) {
  listing::TelnetAddress first;
  listing::TelnetAddress second;
  bool first_cut = false;
  bool second_cut = false;
  const bool in_first =
      look_at(line_1, second_line_number - 1, whole_lines[0], first_cut, first) == listing::AddressFound::found;
  const bool in_second =
      look_at(line_2, second_line_number, whole_lines[1], second_cut, second) == listing::AddressFound::found;
  if (!in_first && !in_second) return;
  ++address_count;
  // The first address is the record's.
  const listing::TelnetAddress& address = in_first ? first : second;
  const std::int64_t line_number = in_first ? second_line_number - 1 : second_line_number;
  if (in_first ? first_cut : second_cut) {
    lose(line_number, 0);
  } else if (address.text.size() > listing::address_text_limit) {
    lose(line_number, address.text.size());
  } else {
    write_address(record, address.text);
  }
}

void addresses_reset() {
  address_count = 0;
  malformed_addresses.clear();
  more_malformed = 0;
  lost_addresses.clear();
  more_lost = 0;
}

}  // namespace indexer
