// Terminal key sequences to PC keys. The rows below are what xterm (and
// terminals that copy it), tmux and screen, rxvt and the Linux console send.
#include "machine/term/key_decoder.h"

#include <algorithm>

#include "machine/pc/cp437.h"

namespace machine {

namespace {

constexpr std::uint8_t kEsc = 27;

struct SequenceRow {
  std::string_view bytes;
  std::uint8_t scan;
};

// PC scan codes of the extended keys.
enum Scan : std::uint8_t {
  f1 = 0x3B,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  home = 0x47,
  up,
  page_up,
  left = 0x4B,
  right = 0x4D,
  end = 0x4F,
  down,
  page_down,
  insert,
  del,
  shift_f1 = 0x54,
  shift_f2,
  shift_f3,
  shift_f4,
  shift_f5,
  shift_f6,
  shift_f7,
  shift_f8,
  shift_f9,
  shift_f10,
  ctrl_f1 = 0x5E,
  ctrl_f2,
  ctrl_f3,
  ctrl_f4,
  ctrl_f5,
  ctrl_f6,
  ctrl_f7,
  ctrl_f8,
  ctrl_f9,
  ctrl_f10,
  alt_f1 = 0x68,
  alt_f2,
  alt_f3,
  alt_f4,
  alt_f5,
  alt_f6,
  alt_f7,
  alt_f8,
  alt_f9,
  alt_f10,
};

// F11 to F20 are Shift-F1 to Shift-F10 on the Linux console and rxvt, so
// xterm's F11 and F12 (the same bytes) read as Shift-F1 and Shift-F2.
constexpr SequenceRow kSequences[] = {
    // F1-F4: xterm/tmux/screen SS3, rxvt and PuTTY CSI n ~, Linux console CSI [ letter.
    {"\033OP", f1},
    {"\033OQ", f2},
    {"\033OR", f3},
    {"\033OS", f4},
    {"\033[11~", f1},
    {"\033[12~", f2},
    {"\033[13~", f3},
    {"\033[14~", f4},
    {"\033[[A", f1},
    {"\033[[B", f2},
    {"\033[[C", f3},
    {"\033[[D", f4},
    {"\033[[E", f5},
    // F5-F10: the same bytes everywhere.
    {"\033[15~", f5},
    {"\033[17~", f6},
    {"\033[18~", f7},
    {"\033[19~", f8},
    {"\033[20~", f9},
    {"\033[21~", f10},
    // Shift-F1-F10: xterm modifier 2 (CSI form and the older SS3 one).
    {"\033[1;2P", shift_f1},
    {"\033[1;2Q", shift_f2},
    {"\033[1;2R", shift_f3},
    {"\033[1;2S", shift_f4},
    {"\033O2P", shift_f1},
    {"\033O2Q", shift_f2},
    {"\033O2R", shift_f3},
    {"\033O2S", shift_f4},
    {"\033[15;2~", shift_f5},
    {"\033[17;2~", shift_f6},
    {"\033[18;2~", shift_f7},
    {"\033[19;2~", shift_f8},
    {"\033[20;2~", shift_f9},
    {"\033[21;2~", shift_f10},
    // Shift-F1-F10: Linux console and rxvt send F11-F20.
    {"\033[23~", shift_f1},
    {"\033[24~", shift_f2},
    {"\033[25~", shift_f3},
    {"\033[26~", shift_f4},
    {"\033[28~", shift_f5},
    {"\033[29~", shift_f6},
    {"\033[31~", shift_f7},
    {"\033[32~", shift_f8},
    {"\033[33~", shift_f9},
    {"\033[34~", shift_f10},
    // Ctrl-F1-F10: xterm modifier 5, rxvt CSI n ^.
    {"\033[1;5P", ctrl_f1},
    {"\033[1;5Q", ctrl_f2},
    {"\033[1;5R", ctrl_f3},
    {"\033[1;5S", ctrl_f4},
    {"\033O5P", ctrl_f1},
    {"\033O5Q", ctrl_f2},
    {"\033O5R", ctrl_f3},
    {"\033O5S", ctrl_f4},
    {"\033[15;5~", ctrl_f5},
    {"\033[17;5~", ctrl_f6},
    {"\033[18;5~", ctrl_f7},
    {"\033[19;5~", ctrl_f8},
    {"\033[20;5~", ctrl_f9},
    {"\033[21;5~", ctrl_f10},
    {"\033[11^", ctrl_f1},
    {"\033[12^", ctrl_f2},
    {"\033[13^", ctrl_f3},
    {"\033[14^", ctrl_f4},
    {"\033[15^", ctrl_f5},
    {"\033[17^", ctrl_f6},
    {"\033[18^", ctrl_f7},
    {"\033[19^", ctrl_f8},
    {"\033[20^", ctrl_f9},
    {"\033[21^", ctrl_f10},
    // Alt-F1-F10: xterm modifier 3.
    {"\033[1;3P", alt_f1},
    {"\033[1;3Q", alt_f2},
    {"\033[1;3R", alt_f3},
    {"\033[1;3S", alt_f4},
    {"\033[15;3~", alt_f5},
    {"\033[17;3~", alt_f6},
    {"\033[18;3~", alt_f7},
    {"\033[19;3~", alt_f8},
    {"\033[20;3~", alt_f9},
    {"\033[21;3~", alt_f10},
    // Arrows: normal and application cursor mode.
    {"\033[A", up},
    {"\033[B", down},
    {"\033[C", right},
    {"\033[D", left},
    {"\033OA", up},
    {"\033OB", down},
    {"\033OC", right},
    {"\033OD", left},
    // Home and End: xterm (both modes), tmux/screen and the Linux console, rxvt.
    {"\033[H", home},
    {"\033OH", home},
    {"\033[1~", home},
    {"\033[7~", home},
    {"\033[F", end},
    {"\033OF", end},
    {"\033[4~", end},
    {"\033[8~", end},
    {"\033[2~", insert},
    {"\033[3~", del},
    {"\033[5~", page_up},
    {"\033[6~", page_down},
};

// Longest escape sequence taken apart as one unknown key; a longer one is
// dropped piecemeal rather than waited for.
constexpr std::size_t kMaxSequence = 32;

constexpr std::uint8_t lower(std::uint8_t ch) {
  return static_cast<std::uint8_t>(codepage::ascii_lower(static_cast<char>(ch)));
}

Decoded complete(std::uint8_t ch, std::uint8_t scan, std::size_t consumed) {
  return Decoded{DecodeResult::complete, Key{ch, scan}, consumed};
}
Decoded partial() { return Decoded{DecodeResult::partial, Key{0, 0}, 0}; }
Decoded drop(std::size_t consumed) { return Decoded{DecodeResult::none, Key{0, 0}, consumed}; }

Decoded extended(std::uint8_t scan, std::size_t consumed) { return complete(0, scan, consumed); }

// A plain byte: its own character code. DEL is the PC's backspace.
Decoded plain(std::uint8_t ch) {
  if (ch == 127) ch = 8;
  return complete(ch, key_scan_code(ch), 1);
}

// A UTF-8 character from the terminal, as the PC character that shows it.
// One still arriving is waited for until the pause has passed.
Decoded utf8(std::string_view bytes, bool timed_out) {
  auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4) return drop(1);
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return timed_out ? drop(i) : partial();
    auto next = static_cast<std::uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return drop(i);
    code_point = (code_point << 6) | (next & 0x3F);
  }
  int ch = cp437_from_code_point(code_point);
  if (ch < 0) return drop(length);
  return complete(static_cast<std::uint8_t>(ch), 0, length);
}

// Length of the control sequence at the front (ESC [ or ESC O, parameters,
// intermediates, a final byte; ESC [ [ and a letter), 0 while it is unfinished, or npos when the
// bytes are not one.
std::size_t sequence_length(std::string_view bytes) {
  // The Linux console's function keys are ESC [ [ and one letter.
  if (bytes.size() >= 3 && bytes[1] == '[' && bytes[2] == '[') return bytes.size() >= 4 ? 4 : 0;
  for (std::size_t i = 2; i < bytes.size() && i < kMaxSequence; ++i) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    if (b < 0x20 || b > 0x3F) return std::string_view::npos;
  }
  return bytes.size() >= kMaxSequence ? std::string_view::npos : 0;
}

Decoded escape(std::string_view bytes, bool esc_timed_out) {
  bool unfinished = false;
  for (const SequenceRow& row : kSequences) {
    if (bytes.starts_with(row.bytes)) return extended(row.scan, row.bytes.size());
    if (row.bytes.starts_with(bytes)) unfinished = true;
  }
  if (bytes.size() == 1) return esc_timed_out ? plain(kEsc) : partial();

  auto second = static_cast<std::uint8_t>(bytes[1]);
  if (second == '[' || second == 'O') {
    std::size_t length = sequence_length(bytes);
    if (length == 0 || unfinished) {
      // Still arriving; once the pause has passed it was ESC typed alone.
      if (!esc_timed_out) return partial();
      return plain(kEsc);
    }
    if (length != std::string_view::npos) return drop(length);  // a key we have no use for
    return plain(kEsc);
  }
  // Alt with a key: the terminal sends ESC first.
  std::uint8_t letter = lower(second);
  if (letter >= 'a' && letter <= 'z') return extended(key_scan_code(letter), 2);
  if (std::uint8_t scan = key_alt_scan_code(second)) return extended(scan, 2);
  return plain(kEsc);
}

}  // namespace

Decoded decode_key(std::string_view bytes, bool esc_timed_out) {
  if (bytes.empty()) return drop(0);
  auto first = static_cast<std::uint8_t>(bytes[0]);
  if (first == kEsc) return escape(bytes, esc_timed_out);
  if (first >= 0x80) return utf8(bytes, esc_timed_out);
  return plain(first);
}

}  // namespace machine
