// The sysop's real terminal: raw mode on the alternate screen, the page drawn
// by the renderer, key bytes decoded into the keyboard queue.
#pragma once

#include <memory>

#include "machine/console.h"

namespace machine {

// Takes over the terminal on `in_fd` (keys) and `out_fd` (drawing); nullptr
// when `in_fd` is not a terminal whose modes can be set.
std::unique_ptr<Console> make_terminal_console(int in_fd, int out_fd);

// How long a lone ESC waits for the rest of a sequence before it is the ESC key.
constexpr int kEscPauseMs = 50;

}  // namespace machine
