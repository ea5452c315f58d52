// The two record types that ringindex writes and ringdoor reads: the listing
// record (164 bytes, one per board) and the index entry (6 bytes, one per
// area-code group). Both are laid out byte by byte; integers little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace listing {

inline constexpr std::size_t listing_record_size = 164;
inline constexpr std::size_t index_entry_size = 6;

inline constexpr std::size_t area_code_capacity = 3;
inline constexpr std::size_t line_capacity = 79;

// first_record is a signed 16-bit position.
inline constexpr std::int32_t max_first_record = 32767;
// The door keeps the first this many index entries and searches only those.
inline constexpr std::int32_t door_index_entries = 500;

// Created in, and opened from, the current directory by both programs.
inline constexpr std::string_view index_file_name = "ac.idx";

// The group of every board listed after the international marker.
inline constexpr std::string_view international_area_code = "000";

// Texts longer than their field's capacity are cut when the record is
// written; read back, no text is longer than its capacity.
struct ListingRecord {
  std::string area_code;
  std::string line_1;
  std::string line_2;
};

struct IndexEntry {
  std::string area_code;
  std::int16_t first_record = 0;
};

using ListingBytes = std::array<std::uint8_t, listing_record_size>;
using IndexBytes = std::array<std::uint8_t, index_entry_size>;

ListingBytes encode_listing_record(const ListingRecord& record);
// Puts one listing record into `bytes`, the unused bytes of its fields zero,
// as encode_listing_record does, without a copy: a writer forms records
// straight in its buffer. (The texts come by reference: by value the last
// would travel on the stack, written there in halves and read back whole,
// which stalls the processor on every record.)
void fill_listing_record(std::span<std::uint8_t, listing_record_size> bytes, const std::string_view& area_code,
                         const std::string_view& line_1, const std::string_view& line_2);
ListingRecord decode_listing_record(std::span<const std::uint8_t, listing_record_size> bytes);

// The characters of a listing record's two lines, in place, with the lengths
// decode_listing_record gives them: for a reader that looks at every record
// and keeps few, no copy and no allocation per record.
struct ListingLines {
  std::span<const std::uint8_t> line_1;
  std::span<const std::uint8_t> line_2;
};
ListingLines listing_lines(std::span<const std::uint8_t, listing_record_size> bytes);

IndexBytes encode_index_entry(const IndexEntry& entry);
IndexEntry decode_index_entry(std::span<const std::uint8_t, index_entry_size> bytes);

}  // namespace listing
