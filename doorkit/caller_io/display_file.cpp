// Display files: the variant that suits the caller, shown through the caller
// output with the page pause, its $-macros replaced.
#include "doorkit/caller_io/display_file.h"

#include <array>
#include <cstdint>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/status_line.h"
#include "doorkit/timing/time_limits.h"
#include "platform/dos_file.h"
#include "platform/screen.h"

namespace kit {

namespace {

constexpr std::size_t kBlockSize = 256;
// Longer file lines are shown (and expanded) in pieces of this size.
constexpr std::size_t kPieceLength = 128;
constexpr std::uint8_t kEndOfFile = 26;
// A macro is replaced at most this often in one text, so a value that holds
// its own name cannot loop.
constexpr int kMacroLimit = 10;
constexpr std::size_t kValueLength = 65;

enum class Style { raw, lines };

// The macro names, in the order they are tried.
constexpr std::array<std::string_view, 13> kMacros = {
    "$C$",    "$B$",     "$N$",    "$R$",    "$@$",    "$FIRST$", "$SCRATCH$",
    "$MAIL$", "$SYSOP$", "$NAME$", "$CONF$", "$TIME$", "$NODE$",
};

std::string macro_value(std::size_t index) {
  switch (index) {
    case 0: return get_field(pcboard_sys_state.pcboard_sys.bytes, sys_field::connect_speed, 5);
    case 1: return get_field(pcboard_sys_state.pcboard_sys.bytes, sys_field::dte_speed, 5);
    case 2:
      return int_text(
          static_cast<std::int16_t>(pcboard_sys_state.local_connect || comm.com_port < 0 ? 0 : comm.com_port + 1));
    case 3: return environment.door_res_path.str();
    case 4: return "@" + environment.system_dir.str() + "\\$DOOR.NAM";
    case 5: return pcboard_sys_state.first_name.str();
    case 6: return environment.scratch_file_name.str();
    case 7: return environment.mail_file_name.str();
    case 8: return pcboard_dat.sysop_name;
    case 9: return user_state.user_name.str();
    case 10: return int_text(user_state.user_record[user_field::door_conference]);
    case 11: return int_text(minutes_left());
    default: return pcboard_dat.node_text;
  }
}

// The first variant of `name` that exists: graphics and language suffixes
// first; empty when there is none.
machine::ShortString<50> choose_variant(std::string_view name) {
  machine::ShortString<50> base = name;
  std::string candidates[4];
  int count = 0;
  if (pcboard_sys_state.graphics_mode) {
    candidates[count++] = base.str() + "G" + pcboard_sys_state.language.str();
    candidates[count++] = base.str() + "G";
  }
  candidates[count++] = base.str() + pcboard_sys_state.language.str();
  candidates[count++] = base.str();
  for (int i = 0; i < count; ++i) {
    machine::ShortString<50> candidate(candidates[i]);
    if (platform::file_exists(candidate)) return candidate;
  }
  return {};
}

void show_file(std::string_view name, Style style) {
  if (more_check()) return;
  machine::ShortString<50> chosen = choose_variant(name);
  if (chosen.empty()) return;
  int handle = platform::dos_open(chosen, 0);
  if (handle < 0) return;
  reset_colour();

  std::uint8_t block[kBlockSize];
  machine::ShortString<255> line;
  bool reading = true;
  while (reading) {
    // An empty read leaves the mark in place: one end-of-file byte.
    block[0] = kEndOfFile;
    int got = platform::dos_read(handle, block, static_cast<int>(kBlockSize));
    std::size_t count = got > 0 ? static_cast<std::size_t>(got) : 1;
    for (std::size_t i = 0; i < count && reading; ++i) {
      std::uint8_t byte = block[i];
      // The file's own colour sequences must not fool the repeat suppression.
      colours.last_colour.clear();
      if (byte == 10) continue;
      if (byte == 13) {
        if (style == Style::raw) {
          flush_line(line);
          new_line();
        } else {
          if (!line.empty() && line[0] == ';') line[0] = ' ';
          display_line(line);
          line.clear();
        }
        if (more_check()) reading = false;
      } else if (byte == kEndOfFile) {
        flush_line(line);
        reading = false;
      } else {
        line.push_back(static_cast<char>(byte));
        if (line.size() >= kPieceLength) flush_line(line);
      }
    }
  }
  flush_line(line);
  platform::dos_close(handle);
  status_line_draw(0);
}

}  // namespace

void display_file(std::string_view name) { show_file(name, Style::raw); }

bool display_file_exists(std::string_view name) { return !choose_variant(name).empty(); }

void display_file_as_lines(std::string_view name) { show_file(name, Style::lines); }

void flush_line(machine::ShortString<255>& line) {
  expand_macros(line);
  // A screen clear or a cursor restore in the file: the local clear has
  // taken the status rows with it, and a new page begins.
  if (line.size() >= 4 && line[0] == 27 && line[1] == '[' && (line[3] == 'J' || line[2] == 'u')) {
    platform::screen_full_window();
    status_line.status_line_shown = false;
    output.line_counter = 0;
  }
  display_text(line);
  line.clear();
}

void expand_macros(machine::ShortString<255>& text) {
  if (text.view().find('$') == std::string_view::npos) return;
  for (std::size_t m = 0; m < kMacros.size(); ++m) {
    std::string_view macro = kMacros[m];
    std::string value;
    bool have_value = false;
    for (int done = 0; done < kMacroLimit; ++done) {
      std::size_t at = text.view().find(macro);
      if (at == std::string_view::npos) break;
      if (!have_value) {
        value = macro_value(m).substr(0, kValueLength);
        have_value = true;
      }
      std::string expanded(text.view().substr(0, at));
      expanded += value;
      expanded += text.view().substr(at + macro.size());
      text = expanded;  // cut to 255
    }
  }
}

}  // namespace kit
