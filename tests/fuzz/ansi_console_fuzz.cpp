// The local screen's ANSI driver: whatever arrives, the cursor stays on the
// page, and the page comes out the same however the bytes were split into
// writes.
#include <cstring>
#include <string>
#include <string_view>

#include "machine/pc/ansi_console.h"
#include "machine/pc/video.h"
#include "machine/term/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Screen {
  machine::VideoPage page;
  int attribute;
};

Screen write_through(std::string_view bytes, std::size_t chunk, int window_bottom) {
  machine::video_reset();
  machine::ansi_reset();
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    machine::ansi_write(bytes.substr(at, chunk), window_bottom);
    const int row = machine::video_cursor_row();
    const int col = machine::video_cursor_col();
    FUZZ_CHECK(row >= 0 && row < machine::kScreenRows && col >= 0 && col < machine::kScreenColumns,
               "cursor off the page");
  }
  return Screen{machine::video_page(), machine::ansi_attribute()};
}

bool same(const Screen& a, const Screen& b) {
  if (a.attribute != b.attribute || a.page.cursor_row != b.page.cursor_row || a.page.cursor_col != b.page.cursor_col)
    return false;
  for (int r = 0; r < machine::kScreenRows; ++r)
    for (int c = 0; c < machine::kScreenColumns; ++c)
      if (a.page.cells[r][c].ch != b.page.cells[r][c].ch || a.page.cells[r][c].attr != b.page.cells[r][c].attr)
        return false;
  return true;
}

}  // namespace

// Input: a byte choosing the window's last row (23 with the status line, or
// the whole page), then the bytes of DOS standard output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static bool started = false;
  if (!started) {
    machine::console_install(machine::make_headless_console());
    started = true;
  }
  const int window_bottom = (data[0] & 1) != 0 ? machine::kScreenRows : machine::kScreenRows - 2;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Screen whole = write_through(bytes, bytes.size() + 1, window_bottom);
  FUZZ_CHECK(same(write_through(bytes, 1, window_bottom), whole), "page depends on how the bytes were written");
  return 0;
}
