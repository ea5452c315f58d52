// The page of its own: the console's one page is set aside, drawn on, read
// and put back whole before anything may show it.
#include "platform/ansi_page.h"

#include <string>

#include "machine/pc/ansi_console.h"
#include "machine/pc/video.h"

namespace platform {

void ansi_page(std::string_view bytes, AnsiPage& page) {
  static_assert(kPageColumns == machine::kScreenColumns && kPageRows == machine::kScreenRows);
  const machine::VideoPage kept = machine::video_page();
  machine::ansi_reset();
  machine::video_scroll_up(0, 7, 0, 0, kPageRows - 1, kPageColumns - 1);
  machine::video_set_cursor(0, 0);
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes)
    if (c != '\a') text += c;
  machine::ansi_write(text, kPageRows);
  const machine::VideoPage& drawn = machine::video_page();
  for (int row = 0; row < kPageRows; ++row)
    for (int col = 0; col < kPageColumns; ++col)
      page.cells[row][col] = {drawn.cells[row][col].ch, drawn.cells[row][col].attr};
  machine::video_page() = kept;
  machine::ansi_reset();
}

}  // namespace platform
