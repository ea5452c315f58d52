// The sysop's real terminal: raw mode on the alternate screen, the page drawn
// by the renderer, key bytes decoded into the keyboard queue.
#pragma once

#include <memory>
#include <string_view>

#include "machine/term/console.h"

namespace machine {

// Takes over the terminal on `in_fd` (keys) and `out_fd` (drawing); nullptr
// when `in_fd` is not a terminal whose modes can be set.
std::unique_ptr<Console> make_terminal_console(int in_fd, int out_fd);

// What the renderer may rely on for a terminal of this TERM, from its terminfo
// entry and from what the terminals that give that name really do.
// `in_tmux` and `in_gnu_screen`: TMUX and STY are set, as tmux and GNU screen
// set them in their windows.
struct TerminalAbilities {
  bool erase_fills = false;   // an erase fills with the background in force
  bool erase_cells = false;   // ECH
  bool repeat_glyph = false;  // REP
};
TerminalAbilities terminal_abilities(std::string_view term, bool in_tmux, bool in_gnu_screen);

// How long a lone ESC waits for the rest of a sequence before it is the ESC key.
constexpr int kEscPauseMs = 50;

}  // namespace machine
