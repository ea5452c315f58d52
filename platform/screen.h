// The local screen driver: the sysop's 80x25 screen with a scrolling window
// above fixed rows, its keyboard, and the two local text streams.
// Coordinates are 1-based: columns 1..80, rows 1..25.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The screen's state, with its start values.
struct Screen {
  std::uint8_t window_bottom = 25;     // last row of the scrolling area (the bottom row)
  std::uint8_t screen_attribute = 7;   // attribute of glyphs and blanks
  std::uint8_t pending_scan_code = 0;  // second half of an extended key
  // The two streams' buffers; between writes each holds less than kStreamBuffer bytes.
  std::string local_buffer;
  std::string dos_buffer;
};
extern Screen screen;

void screen_start();

// The stream's buffered bytes onto the page (line feed, wrap, tab, bell rules).
void screen_write(std::string_view bytes);

void screen_goto(int column, int row);
int screen_column();
int screen_row();
void screen_clear();
void screen_clear_to_end();
void screen_scroll();
void screen_attr_normal();
void screen_attr_reverse();
void screen_attr_blink();
void screen_full_window();
void screen_window_bottom(int row);

bool local_key_pressed();
std::uint8_t local_read_key();

// local_output, the program's standard text output: each call is one write
// operation; its bytes go through the 128-byte buffer and are flushed to
// screen_write when it ends. A line end is 13, 10.
void local_write(std::string_view text);
void local_write_char(char c);
void local_write_line(std::string_view text = {});

// dos_output: DOS standard output through the ANSI console.
void dos_output_write(std::string_view bytes);
void dos_output_flush();

void screen_reset();

}  // namespace platform
