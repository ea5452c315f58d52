// A small strict JSON reader for the board lists: the whole grammar and
// nothing past it (no comments, no trailing commas, UTF-8 only), with bounds
// on depth and on the length of a string or a number, so that a hostile file
// costs no more than its own size. Values are read one at a time, so a
// caller can take the elements of a long array as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace indexer {

inline constexpr std::size_t json_depth_limit = 32;
inline constexpr std::size_t json_string_limit = 64 * 1024;
inline constexpr std::size_t json_number_limit = 64;

enum class JsonKind : std::uint8_t { null, boolean, number, string, array, object };

struct JsonValue {
  JsonKind kind = JsonKind::null;
  bool boolean = false;
  std::string text;                // a string's characters (UTF-8), a number as written
  std::vector<JsonValue> items;    // an array's values, an object's members' values
  std::vector<std::string> names;  // an object's members' names, beside their values
  std::size_t offset = 0;          // of its first byte in the document
};

struct JsonError {
  std::size_t offset = 0;
  std::string what;
};

struct JsonReader {
  std::string_view text;
  std::size_t at = 0;
};

void json_skip_blanks(JsonReader& reader);
// The value at the reader's position (blanks before it skipped). Throws JsonError.
JsonValue json_read_value(JsonReader& reader);
// The first member of that name, or null when `object` has none (or is none).
const JsonValue* json_member(const JsonValue& object, std::string_view name);
// "a string", "an array" ...
std::string_view json_kind_name(JsonKind kind);

}  // namespace indexer
