// The sysop terminal's abilities from terminfo. A file of its own: <term.h>
// defines a macro for every capability name (columns, lines, bell...).
#include "machine/term/terminal.h"

#include <cstring>
#include <string>

#include <term.h>  // last: its macros would rename what follows it

namespace machine {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The entry's string for a capability, filled in, is the sequence the
// renderer sends for it: then the renderer's own sequence may be used.
bool gives(const char* capability, const char* filled, const char* ours) {
  return capability != nullptr && capability != reinterpret_cast<char*>(-1) && filled != nullptr &&
         std::strcmp(filled, ours) == 0;
}

}  // namespace

TerminalAbilities terminal_abilities(std::string_view term, bool in_tmux, bool in_gnu_screen) {
  TerminalAbilities abilities;
  if (term.empty()) return abilities;
  const std::string name(term);
  int error = 0;
  if (::setupterm(name.c_str(), -1, &error) != 0) return abilities;  // no entry: nothing assumed
  char bce_name[] = "bce";
  char colors_name[] = "colors";
  char ech_name[] = "ech";
  char rep_name[] = "rep";
  const bool bce = ::tigetflag(bce_name) > 0;
  const bool colours = ::tigetnum(colors_name) > 0;
  const char* ech = ::tigetstr(ech_name);
  const char* rep = ::tigetstr(rep_name);
  abilities.erase_cells =
      gives(ech, ech != nullptr && ech != reinterpret_cast<char*>(-1) ? ::tiparm(ech, 12) : nullptr, "\033[12X");
  abilities.repeat_glyph = gives(
      rep, rep != nullptr && rep != reinterpret_cast<char*>(-1) ? ::tiparm(rep, 'x', 12) : nullptr, "x\033[11b");
  ::del_curterm(cur_term);

  // tmux fills an erase with the background in force although its entries
  // (tmux*, and screen*, its default) leave bce out. GNU screen, which sets
  // STY in its windows, fills only with `defbce on`, and its screen*-bce
  // entries say so. A screen* name outside GNU screen is taken as tmux's.
  const bool screen_name = starts_with(term, "screen");
  const bool tmux = starts_with(term, "tmux") || (screen_name && (in_tmux || !in_gnu_screen));
  // Without colours an erased cell looks as a written blank does (vt100).
  abilities.erase_fills = bce || tmux || !colours;
  return abilities;
}

}  // namespace machine
