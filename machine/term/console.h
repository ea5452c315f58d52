// The sysop's terminal behind the video page and the keyboard queue: a real
// terminal in raw mode, or headless (no terminal, or it carries the caller).
#pragma once

#include <memory>

#include "machine/pc/video.h"

namespace machine {

class Console {
 public:
  virtual ~Console() = default;
  // A sysop terminal is there to draw on and read keys from.
  virtual bool interactive() const = 0;
  // Descriptor to poll() for key input, -1 for none.
  virtual int input_fd() const = 0;
  // Reads what the terminal sent and queues the decoded keys (never waits).
  // Asked between every piece of output, so it may look at the terminal only
  // every few milliseconds.
  virtual void read_input() = 0;
  // The wait found input_fd() ready: reads it now.
  virtual void read_ready_input() { read_input(); }
  // Milliseconds until read_input has work without new bytes (a lone ESC
  // whose pause runs out), -1 for none: the wait sleeps no longer.
  virtual int input_due_ms() const { return -1; }
  // Draws what changed on the page since the last call. Called only through
  // console_present (frames are coalesced there).
  virtual void present(const VideoPage& page) = 0;
  virtual void bell() = 0;
  // Hands the terminal over (cooked mode, normal screen) and takes it back,
  // redrawing everything.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // Puts the terminal back as it was found; safe to call more than once.
  virtual void restore() = 0;
};

// Picks the console for this process: the real terminal when standard input
// and output are a terminal and `caller_on_stdio` is false, headless otherwise.
// Honors RINGDOOR_SCREEN_DUMP (the page written as text at restore).
void console_start(bool caller_on_stdio);
// The program does not know yet who is on standard input and output: the
// console stays headless, drawing nowhere and reading no key, until
// console_decide says. A door must not take a terminal that may be the
// caller's.
void console_defer();
// After console_defer: the terminal (when standard input and output are one)
// is the sysop's, or it is not and the console stays headless, offered to
// attached consoles. Without console_defer (tests, tools) it does nothing.
void console_decide(bool terminal_is_sysops);
// Installs a console (tests install a headless one).
void console_install(std::unique_ptr<Console> console);
Console& console();
// Writes the page dump when one was asked for and restores the terminal.
void console_stop();

// Frames: the page goes out to the sysop's terminal, and to every frame
// listener, in whole frames at most every kFrameIntervalMs while output
// streams, and always before the program waits.
constexpr int kFrameIntervalMs = 15;
// The page changed (video_present): a frame goes out now when the last one is
// old enough (always on the test clock), else at the next change after that
// or the next wait.
void console_page_changed();
// Presents the page now if it changed since the last frame: the one place
// frames are presented. Every wait calls it before it sleeps; call it before
// handing the terminal to another program.
void console_present();
// Called with the page each time a frame is presented, after the sysop's
// terminal has been drawn (an attached console draws its viewers here, each
// with its own TerminalScreen). Adding one twice has no effect.
using FrameListener = void (*)(const VideoPage& page, void* context);
void console_add_frame_listener(FrameListener listener, void* context);
void console_remove_frame_listener(FrameListener listener, void* context);

// The headless console: the page exists, nothing is drawn, no key arrives.
std::unique_ptr<Console> make_headless_console();
// Bells sounded so far (headless and test consoles count them).
int console_bell_count();

}  // namespace machine
