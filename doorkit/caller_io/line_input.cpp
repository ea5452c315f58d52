// Line input: the echoed line editor, answer words taken off the typed line
// one at a time, the non-stop suffix, prompts, and the two pause prompts.
#include "doorkit/caller_io/line_input.h"

#include <algorithm>
#include <cstddef>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/key_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/support/helpers.h"
#include "doorkit/sysop/node_status.h"
#include "doorkit/sysop/sysop_keys.h"
#include "doorkit/timing/time_limits.h"
#include "machine/line/caller_terminal.h"
#include "machine/line/serial.h"
#include "platform/screen.h"

namespace kit {

LineInput line_input;

namespace {

// Codes 33-44, a blank for the digits, 45-47, a blank for ';', 58, 60-96.
constexpr std::string_view kFullKeySet = "!\"#$%&'()*+, -./ :<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`";
static_assert(kFullKeySet.size() == 55);

constexpr std::uint8_t kEnter = 13;
constexpr std::int16_t kAborted = 2000;
constexpr std::int16_t kNonStop = -30000;
constexpr std::int32_t kHotKeyWaitMs = 2000;
constexpr int kWordCapacity = 128;

constexpr std::string_view kRubOut = "\b \b";
constexpr std::string_view kRefused = "\a\x18\b \b";
constexpr std::string_view kControlKey = "\x18\x18\x18\b\b\b   \b\b\b";

bool is_delimiter(char c) { return static_cast<unsigned char>(c) <= 32 || c == ';' || c == ','; }

// The state of one line_editor run, shared with add_char.
struct Edit {
  machine::ShortString<255>& text;
  std::size_t maximum;
  bool hot;
  std::uint8_t key;
};

// Appends one typed character; in hot-key mode a character that is not part
// of a longer answer ends the input.
// The discarded set is line noise from a modem; a UTF-8 terminal's bytes past
// ASCII come only from whole characters it sent, so none is noise.
void add_char(Edit& e, std::uint8_t key) {
  if (!pcboard_dat.allow_all_characters && !machine::caller_terminal.caller_utf8 && discarded_character(key)) return;
  if (e.text.size() >= e.maximum) {
    display_text(kRefused);
    return;
  }
  if (platform::screen_column() > 79) new_line();
  e.text.push_back(static_cast<char>(key));
  display_char(static_cast<char>(key));
  if (!e.hot) return;
  char up = static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
  bool continues =
      (up >= '0' && up <= '9') || up == ';' || line_input.hotkey_chars.view().find(up) != std::string_view::npos;
  if (!continues) e.key = kEnter;
}

// One key for the editor: a hot-key caller gets two seconds, and an answer
// begun ends by itself when they pass.
std::uint8_t editor_key(Edit& e, std::int32_t& countdown) {
  if (!e.hot) return get_key();
  display_text("\xB0\b");
  std::uint8_t key = get_key_within(static_cast<std::int16_t>(kHotKeyWaitMs));
  display_text(" \b");
  if (!e.text.empty() && key == no_key_char) key = kEnter;
  countdown -= 2;
  if (countdown <= 0) {
    keyboard_time_expired();
    key = carrier_lost_char;
  } else if (countdown < 30) {
    beep();
  }
  return key;
}

void rub_out(machine::ShortString<255>& text) {
  text.pop_back();
  display_text(kRubOut);
}

// The automatic-disconnect warning, once per minute value, never in LOCAL.
void warn_of_disconnect() {
  std::int16_t m = minutes_left();
  if (m == line_input.last_warned_minutes || environment.run_mode != '-') return;
  line_input.last_warned_minutes = m;
  if (m >= 5) return;
  new_line();
  disconnect_warning(m);
  beep();
}

// Position (1-based) of the first `what` in `text`, 0 when there is none.
std::size_t position_of(std::string_view text, std::string_view what) {
  std::size_t p = text.find(what);
  return p == std::string_view::npos ? 0 : p + 1;
}

// Restores the printer echo and the capture when a pause prompt ends.
class EchoPause {
 public:
  EchoPause() : printer_(sysop_keys.printer_echo), capture_(sysop_keys.capture_on) {
    sysop_keys.printer_echo = sysop_keys.capture_on = false;
  }
  ~EchoPause() {
    sysop_keys.printer_echo = printer_;
    sysop_keys.capture_on = capture_;
  }
  EchoPause(const EchoPause&) = delete;
  EchoPause& operator=(const EchoPause&) = delete;

 private:
  bool printer_;
  bool capture_;
};

std::string cut80(std::string_view text) { return std::string(text.substr(0, 80)); }

}  // namespace

std::string_view full_key_set() { return kFullKeySet; }

void line_editor(machine::ShortString<255>& text, int maximum) {
  if (maximum < 1) maximum = 1;
  if (maximum > 255) maximum = 255;
  reset_colour();
  Edit e{text, static_cast<std::size_t>(maximum), hot_keys() && !(line_input.hotkey_chars == kFullKeySet), 0};
  // Keys left over from an output abort are not answers.
  if (output.line_counter > 1000) output.type_ahead.clear();
  output.line_counter = 1;
  display_text(text);
  // A negative setting from a damaged PCBOARD.DAT counts as none, as in get_key;
  // a huge one is counted wide so that it cannot wrap into a short time-out.
  std::int64_t seconds = pcboard_dat.keyboard_timeout > 0 ? std::int64_t{pcboard_dat.keyboard_timeout} * 60 : 0;
  std::int32_t countdown =
      seconds <= 0 ? 32767 : static_cast<std::int32_t>(std::min<std::int64_t>(seconds, INT32_MAX));

  do {
    e.key = editor_key(e, countdown);
    std::uint8_t key = e.key;
    switch (key) {
      case 13:
      case 10:
      case no_key_char: break;
      case 27:
        while (!text.empty()) rub_out(text);
        break;
      case 9:
        // A text passed in past the maximum takes no blank and must not loop.
        do add_char(e, ' ');
        while (text.size() < e.maximum && text.size() % 8 != 0);
        break;
      case 8:
      case 127:
        if (!text.empty()) rub_out(text);
        break;
      case 11:
        machine::disable_interrupts();
        abort_output();
        machine::enable_interrupts();
        break;
      case carrier_lost_char:
        check_carrier();
        text = "\xE3";
        return;
      default:
        if (key >= 32) {
          if (key == ';') e.hot = false;
          add_char(e, key);
        } else {
          display_text(kControlKey);
        }
        break;
    }
  } while (e.key != kEnter && !time_limits.logoff_pending);

  warn_of_disconnect();
}

void read_line(machine::ShortString<255>& text, int maximum) {
  text.clear();
  line_editor(text, maximum);
}

void read_command_line(std::int16_t erase_width) {
  line_input.command_line.clear();
  read_line(line_input.command_line, 255);
  upper_case(line_input.command_line);
  if (erase_width <= 0) {
    new_line();
  } else {
    erase_input_line(erase_width + static_cast<int>(line_input.command_line.size()));
  }
  std::size_t p = position_of(line_input.command_line, " NS");
  if (p == 0) p = position_of(line_input.command_line, ";NS");
  if (p > 0 && p + 2 == line_input.command_line.size()) {
    line_input.command_line.truncate(p - 1);
    output.line_counter = kNonStop;
  }
}

void allow_all_keys() { line_input.hotkey_chars = kFullKeySet; }

void input_line() {
  allow_all_keys();
  read_command_line(0);
}

std::string next_word(machine::ShortString<255>& text) {
  text = trim_left(text);
  std::string_view rest = text.view();
  std::size_t end = 0;
  while (end < rest.size() && !is_delimiter(rest[end])) ++end;
  std::string word(rest.substr(0, end < kWordCapacity ? end : kWordCapacity));
  text.erase_front(end < rest.size() ? end + 1 : end);
  return word;
}

void next_command() {
  line_input.input_text = next_word(line_input.command_line);
  line_input.input_value = digits_value_int(line_input.input_text);
}

void show_prompt(std::string_view prompt, std::string_view hint) {
  display_in_yellow(cut80(prompt));
  display_space();
  display_in_green(cut80(hint));
}

void prompt_line(std::string_view prompt, std::string_view hint) {
  do {
    show_prompt(prompt, hint);
    read_command_line(0);
  } while (output.line_counter >= kAborted && !time_limits.logoff_pending);
}

void prompt_with_none(std::string_view prompt, std::string_view hint) {
  allow_all_keys();
  prompt_line(prompt, std::string(hint) + "(Enter)=none? ");
}

void erase_input_line(int width) {
  if (pcboard_sys_state.graphics_mode) {
    display_text("\r\x1b[K");
  } else {
    display_char('\r');
    display_spaces(width & 0xFF);
    display_char('\r');
  }
  reset_colour();
}

void pause_prompt(std::string_view prompt, std::string_view hint) {
  std::string p = cut80(prompt);
  std::string h = cut80(hint);
  {
    EchoPause pause;  // the prompt and its answer are neither printed nor captured
    show_prompt(p, h);
    // The 12 covers the blank after the prompt and the time-left prefix.
    read_command_line(static_cast<std::int16_t>(p.size() + h.size() + 12));
    output.line_counter = 1;
  }
}

void press_enter() {
  new_line();
  pause_prompt("Press (Enter) to continue:", "");
  line_input.input_text.clear();
  line_input.command_line.clear();
}

bool more_check() {
  check_time_limit();
  if (time_limits.logoff_pending || output.line_counter >= kAborted) return true;
  if (environment.no_more_prompts) return false;
  // Stacked answers typed earlier survive the pause.
  machine::ShortString<255> saved_line = line_input.command_line;
  machine::ShortString<255> saved_text = line_input.input_text;
  bool stop = false;
  int length = page_length();
  if (output.line_counter > length && length > 10) {
    for (;;) {
      line_input.hotkey_chars = "N";  // a hot-key caller can type N and then S
      show_time_left(false);
      pause_prompt("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
      output.line_counter = 1;
      next_command();
      char first = line_input.input_text.empty() ? '\0' : line_input.input_text[0];
      if (first == 'N' || time_limits.logoff_pending) {
        if (line_input.input_text.size() > 1 && line_input.input_text[1] == 'S') {
          output.line_counter = kNonStop;
        } else {
          stop = true;
          output.line_counter = kAborted;
        }
        break;
      }
      if (first == '\0' || first == 'Y') break;
      if (first == 'F') flag_files();
    }
  }
  line_input.command_line = saved_line;
  line_input.input_text = saved_text;
  return stop;
}

void line_input_reset() { line_input = {}; }

}  // namespace kit
