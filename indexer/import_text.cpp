/*
 * Converts outside text to CP437 and fits it to a bulletin line. import_cp437 reads its text once
 * to choose between UTF-8 and plain bytes, and a second time to convert it. The other two
 * functions count bytes as characters, so their runs, offsets and widths hold only for text that
 * is already one byte to a character.
 */
#include "indexer/import_text.h"

#include "codepage/cp437.h"
#include "indexer/scan.h"

namespace indexer {

namespace {

constexpr char32_t kByteOrderMark = 0xFEFF;

bool control_byte(unsigned char b) { return b < 0x20 || b == 0x7F; }

// Valid UTF-8 with at least one byte past ASCII.
bool utf8_past_ascii(std::string_view text) {
  codepage::Utf8Reader reader;
  bool past_ascii = false;
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    // An ASCII byte inside an unfinished sequence still goes to the reader: in C3 41 the 41 is not
    // skipped, because pending is not 0.
    if (b < 0x80 && reader.pending == 0) continue;
    past_ascii = true;
    codepage::Utf8Step step = codepage::utf8_step(reader, b);
    if (step == codepage::Utf8Step::invalid || step == codepage::Utf8Step::cut_short) return false;
  }
  // Text that stops in the middle of a sequence is not UTF-8 either, and is then taken byte for
  // byte.
  return past_ascii && reader.pending == 0;
}

void put(std::string& out, unsigned char b) {
  // Must come before the control test, which would drop the tab (0x09) and join the words on
  // either side.
  if (b == '\t') b = ' ';
  if (control_byte(b)) return;
  out += static_cast<char>(b);
}

std::string trimmed(std::string text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(' ');
  return text.substr(start, end - start + 1);
}

}  // namespace

std::string import_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (!utf8_past_ascii(text)) {
    for (char c : text) put(out, static_cast<unsigned char>(c));
    return trimmed(std::move(out));
  }
  codepage::Utf8Reader reader;
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80 && reader.pending == 0) {
      put(out, b);
      continue;
    }
    if (codepage::utf8_step(reader, b) != codepage::Utf8Step::character) continue;
    const char32_t code_point = reader.code_point;
    if (code_point < 0xA0 || code_point == kByteOrderMark) continue;  // C1 controls, the mark
    const int pc = codepage::cp437_from_code_point(code_point);
    if (pc >= 0) {
      out += static_cast<char>(pc);
    } else {
      out += static_cast<char>(codepage::cp437_stand_in(code_point));
      // Adds to a total shared by all calls; nothing here sets it back.
      ++import_text.stand_ins;
    }
  }
  return trimmed(std::move(out));
}

std::string import_neutralised(std::string_view line, bool entry) {
  std::string out;
  out.reserve(line.size());
  std::size_t dashes = 0;
  for (char c : line) {
    // The count runs on past four, so seven dashes come out as four, and any other character
    // starts it again.
    dashes = c == '-' ? dashes + 1 : 0;
    if (dashes <= 4) out += c;
  }
  for (std::size_t at = out.find(international_marker); at != std::string::npos;
       at = out.find(international_marker, at))
    out[at] = '+';
  // "(212) 555" becomes "[212) 555"; a line of fewer than five characters has no out[4] to look
  // at.
  if (!entry && out.size() >= 5 && out[0] == '(' && out[4] == ')') out[0] = '[';
  return out;
}

std::string import_column(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace indexer
