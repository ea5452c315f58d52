// Screen drawing: bringing the sysop's terminal up to date after a full page
// of changes must cost under 1 ms of CPU. Renders frames in which every cell
// changes (glyph and colour) into a string and writes it to /dev/null, and,
// as the baseline measured alongside, writes the same number of bytes without
// rendering. Also reports the common case of a window scrolled by one line.
//
//   screen_draw_bench [frames]   (default 20000)
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/terminal_render.h"
#include "machine/video.h"

namespace {

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Two pages that differ in every cell: glyphs from the whole character set,
// a new colour every few cells (as a coloured screen has).
machine::VideoPage pattern(int seed) {
  machine::VideoPage page;
  for (int r = 0; r < machine::kScreenRows; ++r)
    for (int c = 0; c < machine::kScreenColumns; ++c) {
      int i = r * machine::kScreenColumns + c;
      page.cells[r][c].ch = static_cast<std::uint8_t>(32 + (i * 7 + seed * 101) % 224);
      page.cells[r][c].attr = static_cast<std::uint8_t>(((i / 5) * 13 + seed * 3) & 0xFF);
    }
  page.cursor_row = 10 + seed;
  page.cursor_col = 20;
  return page;
}

// A page whose window (rows 1-23) scrolled up by one, a new line at the bottom.
void scroll_window(machine::VideoPage& page, int line) {
  for (int r = 0; r < 22; ++r)
    for (int c = 0; c < machine::kScreenColumns; ++c) page.cells[r][c] = page.cells[r + 1][c];
  for (int c = 0; c < machine::kScreenColumns; ++c)
    page.cells[22][c] = machine::Cell{static_cast<std::uint8_t>(c < 60 ? 'a' + (line + c) % 26 : ' '), 0x0B};
}

}  // namespace

int main(int argc, char** argv) {
  long frames = argc > 1 ? std::atol(argv[1]) : 20000;
  if (frames <= 0) frames = 20000;
  int sink = ::open("/dev/null", O_WRONLY);
  if (sink < 0) {
    std::perror("/dev/null");
    return 2;
  }

  machine::VideoPage pages[2] = {pattern(0), pattern(1)};
  machine::TerminalScreen screen;
  std::string out;
  machine::terminal_render(screen, pages[1], out);

  std::size_t bytes = 0;
  double start = cpu_ms();
  for (long i = 0; i < frames; ++i) {
    out.clear();
    machine::terminal_render(screen, pages[i & 1], out);
    write_all(sink, out);
    bytes += out.size();
  }
  double render = cpu_ms() - start;

  // Baseline: the same amount of output, already made, only copied and written.
  std::string made = out;
  start = cpu_ms();
  for (long i = 0; i < frames; ++i) {
    out.assign(made);
    write_all(sink, out);
  }
  double baseline = cpu_ms() - start;

  // A window scrolled by a line each frame.
  machine::VideoPage scrolling = pattern(0);
  long scroll_frames = frames;
  std::size_t scroll_bytes = 0;
  start = cpu_ms();
  for (long i = 0; i < scroll_frames; ++i) {
    scroll_window(scrolling, static_cast<int>(i));
    out.clear();
    machine::terminal_render(screen, scrolling, out);
    write_all(sink, out);
    scroll_bytes += out.size();
  }
  double scroll = cpu_ms() - start;
  ::close(sink);

  double per_page = render / static_cast<double>(frames);
  double per_baseline = baseline / static_cast<double>(frames);
  double per_scroll = scroll / static_cast<double>(scroll_frames);
  std::printf("full page of changes    %8.4f ms CPU per page  %6zu bytes per page\n", per_page,
              bytes / static_cast<std::size_t>(frames));
  std::printf("baseline: write only    %8.4f ms CPU per page  (render is %.1fx the baseline)\n", per_baseline,
              per_baseline > 0 ? per_page / per_baseline : 0.0);
  std::printf("window scrolled a line  %8.4f ms CPU per frame %6zu bytes per frame\n", per_scroll,
              scroll_bytes / static_cast<std::size_t>(scroll_frames));
  std::printf("full page vs 1 ms target: %.3f; target: under 1 ms: %s\n", per_page, per_page < 1.0 ? "met" : "NOT MET");
  return per_page < 1.0 ? 0 : 1;
}
