#include "indexer/screen.h"

#include <array>

namespace indexer {

namespace {

std::FILE* screen_out = nullptr;
std::FILE* screen_in = nullptr;
bool screen_ansi = false;
bool screen_at_line_start = true;

// PC colour numbers 0-7 in the order of ANSI's 30-37.
constexpr std::array<int, 8> ansi_colour_of_pc{0, 4, 2, 6, 1, 5, 3, 7};

void put(std::string_view text) {
  if (screen_out == nullptr || text.empty()) return;
  // A screen that cannot be written (closed pipe, full disk) must not stop
  // the index being built.
  std::fwrite(text.data(), 1, text.size(), screen_out);
}

}  // namespace

void screen_start(std::FILE* out, std::FILE* in, bool ansi) {
  screen_out = out;
  screen_in = in;
  screen_ansi = ansi;
  screen_at_line_start = true;
}

void screen_finish() {
  if (screen_ansi) put("\x1b[0m");
  if (screen_out != nullptr) std::fflush(screen_out);
}

void screen_reset() {
  screen_out = nullptr;
  screen_in = nullptr;
  screen_ansi = false;
  screen_at_line_start = true;
}

void screen_clear_screen() {
  if (screen_ansi) put("\x1b[2J\x1b[H");
}

void screen_go_to(int column, int row) {
  if (!screen_ansi) return;
  put("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  screen_at_line_start = column == 1;
}

void screen_set_colour(int foreground) {
  if (!screen_ansi) return;
  int colour = foreground & 15;
  std::string sequence = colour >= 8 ? "\x1b[0;1;3" : "\x1b[0;3";
  sequence += static_cast<char>('0' + ansi_colour_of_pc[static_cast<std::size_t>(colour & 7)]);
  sequence += ";40m";
  put(sequence);
}

void screen_write(std::string_view text) {
  if (text.empty()) return;
  put(text);
  screen_at_line_start = text.back() == '\n';
}

void screen_new_line() { screen_write("\n"); }

void screen_end_line() {
  if (!screen_at_line_start) screen_new_line();
}

std::string screen_read_line(std::size_t capacity) {
  if (screen_out != nullptr) std::fflush(screen_out);
  std::string answer;
  if (screen_in != nullptr) {
    for (int c = std::getc(screen_in); c != EOF && c != '\n'; c = std::getc(screen_in)) {
      if (answer.size() <= capacity) answer.push_back(static_cast<char>(c));
    }
  }
  // An answer typed on a DOS-style line keeps no CR.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  // The typed answer shows in a log only if it is written there.
  if (!screen_ansi) {
    screen_write(answer);
    screen_new_line();
  } else {
    // The terminal echoed the answer and its Enter.
    screen_at_line_start = true;
  }
  return answer;
}

}  // namespace indexer
