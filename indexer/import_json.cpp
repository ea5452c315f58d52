/*
 * Reads JSON from a text held in memory by recursive descent, with the reader's position as the
 * only cursor. json_read_value takes one value and leaves the cursor just behind it, without
 * looking at what follows, so a caller can step through a long list value by value with
 * json_skip_blanks between. The first fault throws JsonError with its byte offset. json_member and
 * json_kind_name then serve whoever looks through the values.
 */
#include "indexer/import_json.h"

#include "codepage/cp437.h"

namespace indexer {

namespace {

[[noreturn]] void fail(std::size_t offset, std::string what) { throw JsonError{offset, std::move(what)}; }

bool at_end(const JsonReader& r) { return r.at >= r.text.size(); }

// Throws at the end of the text, so callers can test the character without checking for the end
// first.
char peek(const JsonReader& r) {
  if (at_end(r)) fail(r.at, "the file ends in the middle of a value");
  return r.text[r.at];
}

void expect_word(JsonReader& r, std::string_view word) {
  if (r.text.substr(r.at, word.size()) != word) {
    // Tells a file cut short from a wrong word: "tru" at the very end is the first, "trux" the
    // second.
    if (r.text.size() - r.at < word.size() && word.starts_with(r.text.substr(r.at)))
      fail(r.at, "the file ends in the middle of a value");
    fail(r.at, "not a JSON value");
  }
  r.at += word.size();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects the cursor on the first digit and moves it only when all four are good, so a fault is
// reported where the digits start. "00e9" gives 0xE9.
char32_t read_hex4(JsonReader& r) {
  if (r.text.size() - r.at < 4) fail(r.at, "the file ends in the middle of a string");
  char32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    int d = hex_digit(r.text[r.at + static_cast<std::size_t>(i)]);
    if (d < 0) fail(r.at, "a \\u escape without four hexadecimal digits");
    value = value * 16 + static_cast<char32_t>(d);
  }
  r.at += 4;
  return value;
}

// Called with the cursor on the opening quote; returns the text with its escapes resolved and
// leaves the cursor behind the closing quote.
std::string read_string(JsonReader& r) {
  const std::size_t start = r.at;
  ++r.at;  // the opening quote
  std::string out;
  codepage::Utf8Reader utf8;
  for (;;) {
    if (at_end(r)) fail(start, "a string that is never closed");
    // Tested before the closing quote is looked at, so no string over the limit is ever returned.
    if (out.size() > json_string_limit)
      fail(start, "a string of more than " + std::to_string(json_string_limit) + " bytes");
    const auto b = static_cast<std::uint8_t>(r.text[r.at]);
    // While a character is unfinished even a quote or a backslash goes to the UTF-8 check;
    // otherwise a cut character could end the string unnoticed.
    if (utf8.pending > 0 || b >= 0x80) {
      codepage::Utf8Step step = codepage::utf8_step(utf8, b);
      if (step == codepage::Utf8Step::invalid || step == codepage::Utf8Step::cut_short)
        fail(r.at, "bytes that are not UTF-8 in a string");
      out += static_cast<char>(b);
      ++r.at;
      continue;
    }
    if (b == '"') {
      ++r.at;
      return out;
    }
    if (b < 0x20) fail(r.at, "a control character in a string");
    if (b != '\\') {
      out += static_cast<char>(b);
      ++r.at;
      continue;
    }
    ++r.at;
    if (at_end(r)) fail(start, "a string that is never closed");
    const char e = r.text[r.at++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // The cursor is past the 'u' by now; two back is the backslash, where a bad pair is
        // reported.
        const std::size_t escape = r.at - 2;
        char32_t c = read_hex4(r);
        if (c >= 0xDC00 && c <= 0xDFFF) fail(escape, "a \\u escape of half a character");
        if (c >= 0xD800 && c <= 0xDBFF) {
          if (r.text.substr(r.at, 2) != "\\u") fail(escape, "a \\u escape of half a character");
          r.at += 2;
          char32_t low = read_hex4(r);
          if (low < 0xDC00 || low > 0xDFFF) fail(escape, "a \\u escape of half a character");
          // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        codepage::utf8_append(out, c);
        break;
      }
      default: fail(r.at - 2, "an unknown escape in a string");
    }
  }
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Checks the form and returns the number as written, so nothing is lost to rounding and the caller
// chooses how to convert it.
std::string read_number(JsonReader& r) {
  const std::size_t start = r.at;
  auto digits = [&] {
    std::size_t from = r.at;
    while (!at_end(r) && digit(r.text[r.at])) ++r.at;
    if (r.at == from) {
      if (at_end(r)) fail(r.at, "the file ends in the middle of a number");
      fail(r.at, "a number without its digits");
    }
  };
  if (r.text[r.at] == '-') ++r.at;
  // A leading zero stands alone: of "012" only the 0 is taken, and inside an array or object the 1
  // then fails as a missing comma.
  if (!at_end(r) && r.text[r.at] == '0') {
    ++r.at;
  } else {
    digits();
  }
  if (!at_end(r) && r.text[r.at] == '.') {
    ++r.at;
    digits();
  }
  if (!at_end(r) && (r.text[r.at] == 'e' || r.text[r.at] == 'E')) {
    ++r.at;
    if (!at_end(r) && (r.text[r.at] == '+' || r.text[r.at] == '-')) ++r.at;
    digits();
  }
  if (r.at - start > json_number_limit)
    fail(start, "a number of more than " + std::to_string(json_number_limit) + " characters");
  return std::string(r.text.substr(start, r.at - start));
}

JsonValue read_value(JsonReader& r, std::size_t depth) {
  json_skip_blanks(r);
  JsonValue value;
  value.offset = r.at;
  const char c = peek(r);
  // Bounds the recursion, and so the stack, against deep nesting. Only arrays and objects are
  // refused; a plain value at the limit is still read.
  if ((c == '[' || c == '{') && depth >= json_depth_limit)
    fail(r.at, "values nested more than " + std::to_string(json_depth_limit) + " deep");
  if (c == '{') {
    value.kind = JsonKind::object;
    ++r.at;
    json_skip_blanks(r);
    // The empty object is handled apart so that the loop can insist on a name after each comma,
    // which makes {"a":1,} a fault.
    if (peek(r) == '}') {
      ++r.at;
      return value;
    }
    for (;;) {
      json_skip_blanks(r);
      if (peek(r) != '"') fail(r.at, "an object's member without a name in quotes");
      std::string name = read_string(r);
      json_skip_blanks(r);
      if (peek(r) != ':') fail(r.at, "a member's name without ':' after it");
      ++r.at;
      JsonValue member = read_value(r, depth + 1);
      // names[i] belongs to items[i], so both are added together. A repeated name is kept each
      // time.
      value.names.push_back(std::move(name));
      value.items.push_back(std::move(member));
      json_skip_blanks(r);
      const char next = peek(r);
      // The cursor moves before the test, hence the r.at - 1 in the fault below.
      ++r.at;
      if (next == '}') return value;
      if (next != ',') fail(r.at - 1, "an object's members without ',' between them");
    }
  }
  if (c == '[') {
    value.kind = JsonKind::array;
    ++r.at;
    json_skip_blanks(r);
    if (peek(r) == ']') {
      ++r.at;
      return value;
    }
    for (;;) {
      value.items.push_back(read_value(r, depth + 1));
      json_skip_blanks(r);
      const char next = peek(r);
      ++r.at;
      if (next == ']') return value;
      if (next != ',') fail(r.at - 1, "an array's values without ',' between them");
    }
  }
  if (c == '"') {
    value.kind = JsonKind::string;
    value.text = read_string(r);
  } else if (c == '-' || digit(c)) {
    value.kind = JsonKind::number;
    value.text = read_number(r);
  } else if (c == 't') {
    expect_word(r, "true");
    value.kind = JsonKind::boolean;
    value.boolean = true;
  } else if (c == 'f') {
    expect_word(r, "false");
    value.kind = JsonKind::boolean;
  } else if (c == 'n') {
    // No kind is set for null, so a fresh JsonValue has to start out as one.
    expect_word(r, "null");
  } else {
    fail(r.at, "not a JSON value");
  }
  return value;
}

}  // namespace

void json_skip_blanks(JsonReader& reader) {
  while (!at_end(reader)) {
    const char c = reader.text[reader.at];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++reader.at;
  }
}

JsonValue json_read_value(JsonReader& reader) { return read_value(reader, 0); }

// Gives the first member of that name. The pointer leads into the object and holds only while that
// is alive and unchanged. Null means no such member or no object; a member whose value is JSON
// null still gives a pointer.
const JsonValue* json_member(const JsonValue& object, std::string_view name) {
  if (object.kind != JsonKind::object) return nullptr;
  for (std::size_t i = 0; i < object.names.size(); ++i)
    if (object.names[i] == name) return &object.items[i];
  return nullptr;
}

std::string_view json_kind_name(JsonKind kind) {
  switch (kind) {
    case JsonKind::null: return "null";
    case JsonKind::boolean: return "true or false";
    case JsonKind::number: return "a number";
    case JsonKind::string: return "a string";
    case JsonKind::array: return "an array";
    case JsonKind::object: return "an object";
  }
  // Reached only by a value outside the enum.
  return "a value";
}

}  // namespace indexer
