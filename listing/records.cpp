#include "listing/records.h"

#include <cstring>

namespace listing {

namespace {

// Field offsets of the listing record.
constexpr std::size_t area_code_offset = 0;
constexpr std::size_t line_1_offset = 4;
constexpr std::size_t line_2_offset = 84;
// Field offsets of the index entry.
constexpr std::size_t entry_area_code_offset = 0;
constexpr std::size_t first_record_offset = 4;

// Short copies and fills are made of fixed-size moves: GCC would otherwise
// inline a string instruction (rep movs, rep stos) whose start-up costs more
// than the whole record.
constexpr std::size_t piece = 16;

// A text of `capacity` at most is moved in as many pieces as the capacity
// needs, each that would pass the text's end moved back to end on it: the
// same moves whatever the length, where a loop would end at another piece
// for each length and mispredict there. A shorter text is two overlapping
// moves of the largest size that fits it, for the same reason.
[[gnu::always_inline]] inline void copy_bytes(std::uint8_t* to, const char* from, std::size_t length,
                                              std::size_t capacity) {
  if (length >= piece) {
    const std::size_t last = length - piece;
    for (std::size_t i = 0; i < capacity; i += piece) {
      const std::size_t at = i < last ? i : last;
      std::memcpy(to + at, from + at, piece);
    }
  } else if (length >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + length - 8, from + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + length - 4, from + length - 4, 4);
  } else if (length > 0) {
    to[0] = static_cast<std::uint8_t>(from[0]);
    to[length / 2] = static_cast<std::uint8_t>(from[length / 2]);
    to[length - 1] = static_cast<std::uint8_t>(from[length - 1]);
  }
}

void clear_record(std::span<std::uint8_t, listing_record_size> bytes) {
  constexpr std::size_t whole = listing_record_size / piece * piece;
#pragma GCC unroll 16
  for (std::size_t i = 0; i < whole; i += piece) std::memset(bytes.data() + i, 0, piece);
  std::memset(bytes.data() + whole, 0, listing_record_size - whole);
}

// Stores a length byte and the text's characters into a zeroed field.
[[gnu::always_inline]] inline void put_text(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t capacity,
                                            std::string_view text) {
  std::size_t length = text.size() < capacity ? text.size() : capacity;
  bytes[offset] = static_cast<std::uint8_t>(length);
  copy_bytes(bytes.data() + offset + 1, text.data(), length, capacity);
}

// A damaged length byte larger than the field is taken as the whole field.
std::string get_text(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t capacity) {
  std::size_t length = bytes[offset];
  if (length > capacity) length = capacity;
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(bytes[offset + 1 + i]);
  }
  return text;
}

std::span<const std::uint8_t> text_bytes(std::span<const std::uint8_t> bytes, std::size_t offset,
                                         std::size_t capacity) {
  std::size_t length = bytes[offset];
  if (length > capacity) length = capacity;
  return bytes.subspan(offset + 1, length);
}

}  // namespace

ListingBytes encode_listing_record(const ListingRecord& record) {
  ListingBytes bytes{};
  fill_listing_record(bytes, record.area_code, record.line_1, record.line_2);
  return bytes;
}

void fill_listing_record(std::span<std::uint8_t, listing_record_size> bytes, const std::string_view& area_code,
                         const std::string_view& line_1, const std::string_view& line_2) {
  clear_record(bytes);
  put_text(bytes, area_code_offset, area_code_capacity, area_code);
  put_text(bytes, line_1_offset, line_capacity, line_1);
  put_text(bytes, line_2_offset, line_capacity, line_2);
}

ListingRecord decode_listing_record(std::span<const std::uint8_t, listing_record_size> bytes) {
  ListingRecord record;
  record.area_code = get_text(bytes, area_code_offset, area_code_capacity);
  record.line_1 = get_text(bytes, line_1_offset, line_capacity);
  record.line_2 = get_text(bytes, line_2_offset, line_capacity);
  return record;
}

ListingLines listing_lines(std::span<const std::uint8_t, listing_record_size> bytes) {
  return {text_bytes(bytes, line_1_offset, line_capacity), text_bytes(bytes, line_2_offset, line_capacity)};
}

IndexBytes encode_index_entry(const IndexEntry& entry) {
  IndexBytes bytes{};
  put_text(bytes, entry_area_code_offset, area_code_capacity, entry.area_code);
  auto position = static_cast<std::uint16_t>(entry.first_record);
  bytes[first_record_offset] = static_cast<std::uint8_t>(position & 0xFFu);
  bytes[first_record_offset + 1] = static_cast<std::uint8_t>(position >> 8);
  return bytes;
}

IndexEntry decode_index_entry(std::span<const std::uint8_t, index_entry_size> bytes) {
  IndexEntry entry;
  entry.area_code = get_text(bytes, entry_area_code_offset, area_code_capacity);
  auto position = static_cast<std::uint16_t>(bytes[first_record_offset] | (bytes[first_record_offset + 1] << 8));
  entry.first_record = static_cast<std::int16_t>(position);
  return entry;
}

}  // namespace listing
