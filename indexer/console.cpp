#include "indexer/console.h"

#include <array>

namespace indexer {

namespace {

std::FILE* console_out = nullptr;
std::FILE* console_in = nullptr;
bool console_ansi = false;
bool console_at_line_start = true;

// PC colour numbers 0-7 in the order of ANSI's 30-37.
constexpr std::array<int, 8> ansi_colour_of_pc{0, 4, 2, 6, 1, 5, 3, 7};

void put(std::string_view text) {
  if (console_out == nullptr || text.empty()) return;
  // A console that cannot be written (closed pipe, full disk) must not stop
  // the index being built.
  std::fwrite(text.data(), 1, text.size(), console_out);
}

}  // namespace

void console_start(std::FILE* out, std::FILE* in, bool ansi) {
  console_out = out;
  console_in = in;
  console_ansi = ansi;
  console_at_line_start = true;
}

void console_finish() {
  if (console_ansi) put("\x1b[0m");
  if (console_out != nullptr) std::fflush(console_out);
}

void console_reset() {
  console_out = nullptr;
  console_in = nullptr;
  console_ansi = false;
  console_at_line_start = true;
}

void console_clear_screen() {
  if (console_ansi) put("\x1b[2J\x1b[H");
}

void console_go_to(int column, int row) {
  if (!console_ansi) return;
  put("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  console_at_line_start = column == 1;
}

void console_set_colour(int foreground) {
  if (!console_ansi) return;
  int colour = foreground & 15;
  std::string sequence = colour >= 8 ? "\x1b[0;1;3" : "\x1b[0;3";
  sequence += static_cast<char>('0' + ansi_colour_of_pc[static_cast<std::size_t>(colour & 7)]);
  sequence += ";40m";
  put(sequence);
}

void console_write(std::string_view text) {
  if (text.empty()) return;
  put(text);
  console_at_line_start = text.back() == '\n';
}

void console_new_line() { console_write("\n"); }

void console_end_line() {
  if (!console_at_line_start) console_new_line();
}

std::string console_read_line(std::size_t capacity) {
  if (console_out != nullptr) std::fflush(console_out);
  std::string answer;
  if (console_in != nullptr) {
    for (int c = std::getc(console_in); c != EOF && c != '\n'; c = std::getc(console_in)) {
      if (answer.size() <= capacity) answer.push_back(static_cast<char>(c));
    }
  }
  // An answer typed on a DOS-style line keeps no CR.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  // The typed answer shows in a log only if it is written there.
  if (!console_ansi) {
    console_write(answer);
    console_new_line();
  } else {
    // The terminal echoed the answer and its Enter.
    console_at_line_start = true;
  }
  return answer;
}

}  // namespace indexer
