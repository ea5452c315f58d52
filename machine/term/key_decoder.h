// Turns the bytes a terminal sends into PC keys: xterm, tmux/screen and the
// Linux console sequences for function, cursor and Alt keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/pc/keyboard.h"

namespace machine {

enum class DecodeResult { complete, partial, none };

struct Decoded {
  DecodeResult result;
  Key key;               // valid when complete
  std::size_t consumed;  // bytes used (complete) or to be dropped (none)
};

// Decodes the front of `bytes`. `esc_timed_out` says the pause after a lone
// ESC has passed, so a lone ESC (or an unfinished sequence) is the ESC key.
Decoded decode_key(std::string_view bytes, bool esc_timed_out);

}  // namespace machine
