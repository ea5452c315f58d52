// The terminal the check pretends to be, for a board that asks: a CP437
// ANSI terminal of 80 columns by 25 rows. It follows the cursor through what
// the board sends, as far as a board's probes need (a cursor moved to 255,255
// and a position asked for is how a board measures the screen), and answers
// the status and cursor-position requests. No I/O here: bytes in, answers out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace indexer {

inline constexpr int kCheckColumns = 80;
inline constexpr int kCheckRows = 25;

struct CheckTerminal {
  enum class Mode : std::uint8_t { text, escape, csi };
  Mode mode = Mode::text;
  int row = 1;  // 1-based, as the reports give it
  int column = 1;
  int saved_row = 1;
  int saved_column = 1;
  int params[2] = {0, 0};
  int param_count = 0;
  bool private_mark = false;  // a '?' or '=' after the '['
};

// Follows `bytes` (telnet taken out already) and appends the terminal's
// answers to `answers`.
void check_terminal_input(CheckTerminal& terminal, std::string_view bytes, std::string& answers);

}  // namespace indexer
