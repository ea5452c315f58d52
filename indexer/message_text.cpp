/*
 * Makes text printable on a terminal: shown_text turns each CP437 byte into a code point, and
 * append_shown writes that as UTF-8 or as an escape.
 */
#include "indexer/message_text.h"

#include <cstdio>

#include "codepage/cp437.h"

namespace indexer {

namespace {

bool is_control(char32_t code_point) {
  return code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point < 0xA0);
}

}  // namespace

void append_shown(std::string& out, char32_t code_point) {
  if (code_point == '\\') {
    // Doubled so that a backslash in the text cannot be mistaken for the start of an escape.
    out += "\\\\";
  } else if (is_control(code_point)) {
    char escape[8];
    std::snprintf(escape, sizeof escape, code_point < 0x80 ? "\\x%02x" : "\\u%04x",
                  static_cast<unsigned>(code_point));
    out += escape;
  } else {
    codepage::utf8_append(out, code_point);
  }
}

std::string shown_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Bytes below 0x80 skip the CP437 table, so 0x1B reaches append_shown as a control and becomes
    // \x1b.
    append_shown(shown, byte < 0x80 ? char32_t{byte} : codepage::cp437_code_point(byte));
  }
  return shown;
}

}  // namespace indexer
