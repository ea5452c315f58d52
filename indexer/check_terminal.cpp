// The check's terminal: the cursor followed, the probes answered.
#include "indexer/check_terminal.h"

#include <algorithm>

namespace indexer {

namespace {

// High enough that any larger value would be clamped to the screen anyway, and low enough that
// neither p * 10 + 9 nor a row or column plus a parameter can overflow an int.
constexpr int kMostParam = 9999;

// A missing parameter and a written 0 both give the fallback, so ESC[H goes to 1,1 and ESC[0A
// moves up one row.
int param(const CheckTerminal& t, int i, int fallback) {
  const int value = i < t.param_count ? t.params[i] : 0;
  return value == 0 ? fallback : value;
}

void place(CheckTerminal& t, int row, int column) {
  t.row = std::clamp(row, 1, kCheckRows);
  t.column = std::clamp(column, 1, kCheckColumns);
}

void text_byte(CheckTerminal& t, std::uint8_t b) {
  switch (b) {
    case 27: t.mode = CheckTerminal::Mode::escape; return;
    case '\r': t.column = 1; return;
    case '\n': t.row = std::min(t.row + 1, kCheckRows); return;
    case 8: t.column = std::max(t.column - 1, 1); return;
    // Stops are at 1, 9, 17 and so on: columns 1 to 8 go to 9, and 73 to 80 would reach 81, so
    // they stay at 80.
    case 9: t.column = std::min(((t.column - 1) / 8 + 1) * 8 + 1, kCheckColumns); return;
    case 12: place(t, 1, 1); return;  // a form feed clears the screen on a PC terminal
    default: break;
  }
  if (b < 32) return;
  // Every other byte is a CP437 glyph: one column, wrapping at the edge.
  if (t.column < kCheckColumns) {
    ++t.column;
  } else {
    t.column = 1;
    t.row = std::min(t.row + 1, kCheckRows);
  }
}

void final_byte(CheckTerminal& t, std::uint8_t b, std::string& answers) {
  t.mode = CheckTerminal::Mode::text;
  if (t.private_mark) return;  // modes of other terminals: nothing to answer
  switch (b) {
    case 'A': place(t, t.row - param(t, 0, 1), t.column); break;
    case 'B': place(t, t.row + param(t, 0, 1), t.column); break;
    case 'C': place(t, t.row, t.column + param(t, 0, 1)); break;
    case 'D': place(t, t.row, t.column - param(t, 0, 1)); break;
    case 'H':
    case 'f': place(t, param(t, 0, 1), param(t, 1, 1)); break;
    case 'J':
      if (param(t, 0, 0) == 2) place(t, 1, 1);
      break;
    case 's':
      t.saved_row = t.row;
      t.saved_column = t.column;
      break;
    case 'u': place(t, t.saved_row, t.saved_column); break;
    case 'n':
      // After ESC[255;255H, place has clamped the cursor to 25,80, so the answer is ESC[25;80R.
      if (param(t, 0, 0) == 6)
        answers += "\x1b[" + std::to_string(t.row) + ";" + std::to_string(t.column) + "R";
      else if (param(t, 0, 0) == 5)
        answers += "\x1b[0n";
      break;
    default: break;
  }
}

}  // namespace

// The mode and the parameters live in `t`, so a sequence split between two calls carries on where
// it stopped.
void check_terminal_input(CheckTerminal& t, std::string_view bytes, std::string& answers) {
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (t.mode) {
      case CheckTerminal::Mode::text: text_byte(t, b); break;
      case CheckTerminal::Mode::escape:
        if (b == '[') {
          t.mode = CheckTerminal::Mode::csi;
          t.params[0] = t.params[1] = 0;
          t.param_count = 0;
          t.private_mark = false;
        } else {
          t.mode = CheckTerminal::Mode::text;
        }
        break;
      case CheckTerminal::Mode::csi:
        if (b >= '0' && b <= '9') {
          if (t.param_count == 0) t.param_count = 1;
          // Parameters past the second are counted but their digits dropped, which keeps the index
          // inside params.
          if (t.param_count <= 2) {
            int& p = t.params[t.param_count - 1];
            p = std::min(p * 10 + (b - '0'), kMostParam);
          }
        } else if (b == ';') {
          // An empty first parameter still counts: ESC[;5H leaves params 0 and 5, hence row 1,
          // column 5.
          t.param_count = std::max(t.param_count, 1) + 1;
        } else if (b == '?' || b == '=') {
          t.private_mark = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          final_byte(t, b, answers);
        } else if (b < 0x20 || b > 0x7E) {
          // The breaking byte is not lost: it is handled as text, so an ESC here starts a new
          // sequence.
          t.mode = CheckTerminal::Mode::text;  // a broken sequence
          text_byte(t, b);
        }
        break;
    }
  }
}

}  // namespace indexer
