// The PC character set as UTF-8: drawing the page, reading what a UTF-8
// terminal sends, and turning UTF-8 bulletins into the listing's bytes.
#include "codepage/cp437.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace codepage {

namespace {

// Byte 0 shows as a blank, as the PC draws it; 255 is the no-break space.
constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "☺", "☻",  "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀",  "♪", "♫", "☼",       // 00h
    "►", "◄", "↕",  "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟",  "↔", "▲", "▼",       // 10h
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",",  "-", ".", "/",       // 20h
    "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":", ";", "<",  "=", ">", "?",       // 30h
    "@", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",  "M", "N", "O",       // 40h
    "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",       // 50h
    "`", "a", "b",  "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",  "m", "n", "o",       // 60h
    "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}", "~", "⌂",       // 70h
    "Ç", "ü", "é",  "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î",  "ì", "Ä", "Å",       // 80h
    "É", "æ", "Æ",  "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£",  "¥", "₧", "ƒ",       // 90h
    "á", "í", "ó",  "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼",  "¡", "«", "»",       // A0h
    "░", "▒", "▓",  "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝",  "╜", "╛", "┐",       // B0h
    "└", "┴", "┬",  "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠",  "═", "╬", "╧",       // C0h
    "╨", "╤", "╥",  "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄",  "▌", "▐", "▀",       // D0h
    "α", "ß", "Γ",  "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞",  "φ", "ε", "∩",       // E0h
    "≡", "±", "≥",  "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ",  "²", "■", "\u00a0",  // F0h
};

// Code point of a UTF-8 glyph of at most four bytes.
constexpr char32_t decode_glyph(std::string_view s) {
  // The cast through unsigned char comes first because a plain char may be signed, and a byte such
  // as 0xE2 would otherwise widen to a huge value.
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (s.size() == 1) return b(0);
  if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  // The smiley of byte 1 is E2 98 BA: 2 << 12, 18h << 6 and 3Ah combine to U+263A.
  if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// Derived from kGlyphs at compile time, so a changed glyph changes its code point and its reverse
// row with it.
constexpr std::array<char32_t, 256> kCodePoints = [] {
  std::array<char32_t, 256> points{};
  for (std::size_t i = 0; i < 256; ++i) points[i] = decode_glyph(kGlyphs[i]);
  return points;
}();

// Bytes 127-255 by their code points, sorted, for a binary search: the
// glyphs past ASCII are scattered over the whole plane.
struct Reverse {
  char32_t code_point;
  std::uint8_t byte;
};
constexpr std::size_t kReverseCount = 256 - 0x7F;
constexpr std::array<Reverse, kReverseCount> kReverse = [] {
  std::array<Reverse, kReverseCount> rows{};
  for (std::size_t i = 0; i < kReverseCount; ++i) {
    rows[i] = {kCodePoints[0x7F + i], static_cast<std::uint8_t>(0x7F + i)};
  }
  // cp437_from_code_point searches with lower_bound, which needs this order; the rows are built in
  // byte order, which is not code point order.
  std::sort(rows.begin(), rows.end(),
            [](const Reverse& a, const Reverse& b) { return a.code_point < b.code_point; });
  return rows;
}();

// The PC's lower-case letters with a capital of their own.
constexpr std::pair<std::uint8_t, std::uint8_t> kCapitals[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};
constexpr std::array<std::uint8_t, 256> kUpper = [] {
  std::array<std::uint8_t, 256> upper{};
  // Every byte starts as its own capital, so one without a pair in kCapitals, such as 0x85, comes
  // back unchanged. The later loops overwrite entries and must follow this one.
  for (std::size_t i = 0; i < 256; ++i) upper[i] = static_cast<std::uint8_t>(i);
  for (std::size_t c = 'a'; c <= 'z'; ++c) upper[c] = static_cast<std::uint8_t>(c - 32);
  for (auto [small, capital] : kCapitals) upper[small] = capital;
  return upper;
}();

// Look-alikes for characters today's editors write that the PC lacks, by
// code point.
struct StandIn {
  char32_t code_point;
  char byte;
};
// Rows must stay in code point order for the search in cp437_stand_in. Letters the PC has itself,
// such as U+00C9, have no row here.
constexpr StandIn kStandIns[] = {
    {0xC0, 'A'},    {0xC1, 'A'},   {0xC2, 'A'},   {0xC3, 'A'},   {0xC8, 'E'},    {0xCA, 'E'},    {0xCB, 'E'},
    {0xCC, 'I'},    {0xCD, 'I'},   {0xCE, 'I'},   {0xCF, 'I'},   {0xD0, 'D'},    {0xD2, 'O'},    {0xD3, 'O'},
    {0xD4, 'O'},    {0xD5, 'O'},   {0xD7, 'x'},   {0xD8, 'O'},   {0xD9, 'U'},    {0xDA, 'U'},    {0xDB, 'U'},
    {0xDD, 'Y'},    {0xE3, 'a'},   {0xF0, 'd'},   {0xF5, 'o'},   {0xF8, 'o'},    {0xFD, 'y'},    {0x2010, '-'},
    {0x2011, '-'},  {0x2012, '-'}, {0x2013, '-'}, {0x2014, '-'}, {0x2015, '-'},  {0x2018, '\''}, {0x2019, '\''},
    {0x201A, '\''}, {0x201C, '"'}, {0x201D, '"'}, {0x201E, '"'}, {0x2032, '\''}, {0x2033, '"'},  {0x2212, '-'},
};
static_assert(std::is_sorted(std::begin(kStandIns), std::end(kStandIns),
                             [](const StandIn& a, const StandIn& b) { return a.code_point < b.code_point; }));

}  // namespace

// Meant for code points that cp437_from_code_point answered with -1. It does not look in the PC
// set itself: U+00C9 lands on the row for U+00CA, does not match and gives '?', although byte 0x90
// shows it.
std::uint8_t cp437_stand_in(char32_t code_point) {
  auto row = std::lower_bound(std::begin(kStandIns), std::end(kStandIns), code_point,
                              [](const StandIn& r, char32_t wanted) { return r.code_point < wanted; });
  // lower_bound returns the first row not below the wanted value, which may be the end or a larger
  // code point, so both are ruled out before the row is used.
  if (row == std::end(kStandIns) || row->code_point != code_point) return '?';
  return static_cast<std::uint8_t>(row->byte);
}

// The view points into a string literal, so it stays valid for the whole run.
std::string_view cp437_glyph(std::uint8_t byte) { return kGlyphs[byte]; }

// Byte 0 gives U+0020, the same as byte 32, so turning the result back into a byte yields 32.
char32_t cp437_code_point(std::uint8_t byte) { return kCodePoints[byte]; }

int cp437_from_code_point(char32_t code_point) {
  if (code_point < 0x20) return -1;
  // 0x7F itself goes on to the search and gives -1, since byte 127 is filed under its glyph's code
  // point, U+2302.
  if (code_point < 0x7F) return static_cast<int>(code_point);
  auto row = std::lower_bound(kReverse.begin(), kReverse.end(), code_point,
                              [](const Reverse& r, char32_t wanted) { return r.code_point < wanted; });
  if (row == kReverse.end() || row->code_point != code_point) return -1;
  return row->byte;
}

std::uint8_t cp437_upper(std::uint8_t byte) { return kUpper[byte]; }

// The lead byte sets the payload bits, the count of bytes to come and the smallest value allowed;
// each continuation then adds six bits. E2 82 AC goes 0x2, 0x82, 0x20AC, returning more, more,
// character.
Utf8Step utf8_step(Utf8Reader& r, std::uint8_t byte) {
  if (r.pending == 0) {
    if (byte < 0x80) {
      r.code_point = byte;
      return Utf8Step::character;
    }
    // C0 and C1 could only start overlong forms; F5 and up lie past U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
      r = {static_cast<char32_t>(byte & 0x1F), 1, 0x80};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      r = {static_cast<char32_t>(byte & 0x0F), 2, 0x800};
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      r = {static_cast<char32_t>(byte & 0x07), 3, 0x10000};
    } else {
      // A stray continuation byte, 80 to BF, also ends here. The reader was not changed and still
      // awaits a lead byte.
      return Utf8Step::invalid;
    }
    return Utf8Step::more;
  }
  if ((byte & 0xC0) != 0x80) {
    // Clearing pending means the same byte, fed again, is judged as a lead byte and cannot give
    // cut_short twice.
    r = {};
    return Utf8Step::cut_short;
  }
  r.code_point = (r.code_point << 6) | (byte & 0x3F);
  if (--r.pending > 0) return Utf8Step::more;
  const char32_t c = r.code_point;
  // The lead byte checks do not catch everything: E0 80 AF gives 0x2F, below its least of 0x800;
  // F4 90 80 80 gives 0x110000; ED A0 80 gives the surrogate 0xD800.
  const bool bad = c < r.least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
  r.pending = 0;
  r.least = 0;
  return bad ? Utf8Step::invalid : Utf8Step::character;
}

// Writes the shortest form and checks nothing, so the caller must pass a real code point, not a
// surrogate or a value past U+10FFFF. U+20AC becomes E2 82 AC.
void utf8_append(std::string& text, char32_t c) {
  auto put = [&](char32_t v) { text += static_cast<char>(v); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

bool same_letters(std::string_view a, std::string_view b) {
  // Equal lengths let the loop index both texts with one counter. Bytes past ASCII must match
  // exactly, so accented capitals and small letters differ.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

bool starts_with_letters(std::string_view text, std::string_view start) {
  // The size test comes first, as substr would quietly return a shorter piece. An empty start
  // matches any text.
  return text.size() >= start.size() && same_letters(text.substr(0, start.size()), start);
}

}  // namespace codepage
