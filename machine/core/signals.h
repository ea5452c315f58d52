// The one owner of the process's signal dispositions. Everything the program
// sets goes through here: the door's own uses (a hang-up as a lost carrier,
// Ctrl-C from elsewhere ignored) win over the terminal's guard (give the
// terminal back, then die as before), and a give-back restores what the
// program found when it started, never another module's handler.
#pragma once

namespace machine {

enum class SignalOwner {
  none,      // as the program found it
  terminal,  // the terminal console's guard and its own signals
  door,      // the door's decision; only the door changes it again
};

using SignalHandler = void (*)(int);

// What one signal is set to now.
struct SignalUse {
  SignalOwner owner = SignalOwner::none;
  SignalHandler handler = nullptr;  // SIG_IGN for ignored
};

// Sets `sig` to `handler` (or SIG_IGN) for `who`. The terminal gets only a
// signal nobody else holds and that was not ignored at start (nohup); the
// door gets any. True when it was set.
bool signal_take(int sig, SignalOwner who, SignalHandler handler);
// Back to what the program found, if `who` holds it. Safe in a signal
// handler.
void signal_give_back(int sig, SignalOwner who);
// The use of `sig` now, and a way to put it back (run_program's pause).
SignalUse signal_use(int sig);
void signal_put_back(int sig, const SignalUse& use);

// Every signal back as found, and what was found forgotten (tests).
void signals_reset();

}  // namespace machine
