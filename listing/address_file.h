// The listing's address file: each record's telnet address whole, as the
// bulletin gives it, for the addresses a listing line of 79 columns cuts.
// ringindex writes it beside the listing, under the listing's name with
// ".adr" added; the door reads it. Text, one item a line, each ending in LF:
//
//   ringindex addresses 1
//   edition SIZE HASH
//   RECORD ADDRESS
//   ...
//
// SIZE is the listing file's size in bytes and HASH the FNV-1a hash (64
// bits, 16 lowercase hex digits) of all its bytes: the edition the file
// belongs to. RECORD is a record's position in the listing, from 0 (as
// ac.idx counts), in increasing order; ADDRESS its first telnet:// address,
// at most 255 characters, as the bulletin writes it. A record without a
// line has no address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "listing/records.h"
#include "listing/telnet_address.h"

namespace listing {

inline constexpr std::string_view address_file_suffix = ".adr";
inline constexpr std::string_view address_file_heading = "ringindex addresses 1";
inline constexpr std::size_t address_text_limit = 255;

struct Edition {
  std::int64_t size = 0;
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a's offset basis
};
void edition_add(Edition& edition, const std::uint8_t* bytes, std::size_t count);
// `text` whole as a decimal number of at most 18 digits (the listing's text
// files write their numbers so).
bool read_number(std::string_view text, std::int64_t& out);
// The edition of the file at `path`; false when it cannot be read.
bool edition_of_file(const std::string& path, Edition& edition);

// The first two lines, and a record's line.
std::string address_file_start(const Edition& edition);
std::string address_file_line(std::int64_t record, std::string_view address);

struct AddressFile {
  Edition edition;
  std::unordered_map<std::int64_t, std::string> addresses;
};
// Reads the address file at `path`; false when there is none or it is not
// one (a line that breaks the format makes the whole file none).
bool read_address_file(const std::string& path, AddressFile& file);

// The address file of the listing at `listing_path`, when it is of the
// listing's own edition: one that is not (an older run's, or one a failed
// run left behind) gives nothing, and the listing's own lines are read
// instead. It lies beside the file the listing's name leads to.
bool own_address_file(const std::string& listing_path, AddressFile& file);

// The board's address, whole, or false. The address file has every
// record's first address as the bulletin gives it; without one (`file`
// null), the first address of the record's lines, taken only if nothing of
// it was cut off where the listing's line ends.
bool record_address(const ListingRecord& record, std::int64_t position, const AddressFile* file,
                    TelnetAddress& address);

}  // namespace listing
