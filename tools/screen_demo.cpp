// screen_demo: the local screen on the sysop's terminal. Shows a coloured
// page with two fixed rows below a scrolling window and prints each key read
// with its scan code; 'q' quits.
#include <cstdio>
#include <string>
#include <string_view>

#include "machine/term/console.h"
#include "platform/screen.h"

namespace {

struct KeyName {
  std::uint8_t scan;
  std::string_view name;
};

constexpr KeyName kExtendedNames[] = {
    {0x3B, "F1"},       {0x3C, "F2"},       {0x3D, "F3"},       {0x3E, "F4"},       {0x3F, "F5"},
    {0x40, "F6"},       {0x41, "F7"},       {0x42, "F8"},       {0x43, "F9"},       {0x44, "F10"},
    {0x54, "Shift-F1"}, {0x55, "Shift-F2"}, {0x56, "Shift-F3"}, {0x57, "Shift-F4"}, {0x58, "Shift-F5"},
    {0x59, "Shift-F6"}, {0x5A, "Shift-F7"}, {0x5B, "Shift-F8"}, {0x5C, "Shift-F9"}, {0x5D, "Shift-F10"},
    {0x5E, "Ctrl-F1"},  {0x47, "Home"},     {0x48, "Up"},       {0x49, "PgUp"},     {0x4B, "Left"},
    {0x4D, "Right"},    {0x4F, "End"},      {0x50, "Down"},     {0x51, "PgDn"},     {0x52, "Ins"},
    {0x53, "Del"},      {0x17, "Alt-I"},    {0x19, "Alt-P"},    {0x21, "Alt-F"},    {0x2D, "Alt-X"},
    {0x30, "Alt-B"},    {0x31, "Alt-N"},    {0x32, "Alt-M"},
};

std::string hex(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

void write_at(int column, int row, std::uint8_t attr, std::string_view text) {
  platform::screen_goto(column, row);
  platform::screen.screen_attribute = attr;
  platform::local_write(text);
}

void draw_page() {
  platform::screen.screen_attribute = 0x07;
  platform::screen_clear();
  std::string bar(80, static_cast<char>(0xCD));  // double line
  write_at(1, 1, 0x1F, bar);
  write_at(28, 1, 0x1E, "\xB5 ringdoor screen demo \xC6");

  // The sixteen foregrounds on the eight backgrounds.
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) write_at(3 + fg * 4, 3 + bg, static_cast<std::uint8_t>(bg << 4 | fg), " Ab ");
  }
  write_at(3, 11, 0xF0, " blinking black on grey ");
  write_at(30, 11, 0x8E, " blinking yellow ");

  // The PC character set, control glyphs included.
  std::string glyphs;
  for (int ch = 1; ch < 32; ++ch)
    glyphs += static_cast<char>(ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 13 ? 250 : ch);
  write_at(3, 13, 0x0B, glyphs);
  for (int line = 0; line < 2; ++line) {
    std::string high;
    for (int ch = 128 + line * 64; ch < 192 + line * 64; ++ch) high += static_cast<char>(ch);
    write_at(3, 14 + line, 0x0A, high);
  }

  // A line through the ANSI console, as caller text is echoed.
  platform::screen_goto(3, 17);
  platform::dos_output_write("\033[1;33mANSI: \033[0;36mcyan \033[1;31mbright red\033[0m \033[7mreverse\033[0m");
  platform::dos_output_flush();

  // The two fixed rows, below the window.
  // Blanked rather than written: a glyph in the last column of the last row
  // would wrap and scroll the page.
  platform::screen.screen_attribute = 0x70;
  for (int row : {24, 25}) {
    platform::screen_goto(1, row);
    platform::screen_clear_to_end();
  }
  write_at(2, 24, 0x70, "\x18\x19 keys scroll the window above; these two rows stay put.");
  write_at(2, 25, 0x70, "Press keys to see their codes.  q quits.");
  write_at(70, 25, 0xF0, " DEMO ");
  platform::screen_window_bottom(23);
  platform::screen_goto(1, 23);
  platform::screen.screen_attribute = 0x0F;
}

void show_key(std::uint8_t ch) {
  std::string line = "\r\nkey ";
  if (ch == 0) {
    std::uint8_t scan = platform::local_read_key();
    line += "0 " + hex(scan);
    for (const KeyName& k : kExtendedNames)
      if (k.scan == scan) line += "  " + std::string(k.name);
  } else {
    line += std::to_string(ch);
    if (ch >= 32 && ch != 127) line += std::string("  '") + static_cast<char>(ch) + "'";
  }
  platform::local_write(line);
}

}  // namespace

int main() {
  machine::console_start(false);
  platform::screen_start();
  draw_page();
  // Without a terminal there is nothing to read keys from: the page is drawn
  // (RINGDOOR_SCREEN_DUMP shows it) and the demo ends.
  while (machine::console().interactive()) {
    std::uint8_t ch = platform::local_read_key();
    if (ch == 'q') break;
    show_key(ch);
  }
  machine::console_stop();
  return 0;
}
