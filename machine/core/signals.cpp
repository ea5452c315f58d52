// Signal dispositions, set in one place.
#include "machine/core/signals.h"

#include <csignal>

namespace machine {

namespace {

// Each signal number has a slot holding its present owner and the disposition found before the
// first change. A take checks the owner, installs the handler and only then records both, so a
// failed sigaction() leaves the old owner on record. A give-back reinstalls the found disposition
// and frees the slot.
struct Slot {
  SignalOwner owner = SignalOwner::none;
  SignalHandler handler = nullptr;
  bool found_saved = false;
  struct sigaction found {};
};

Slot slots[NSIG];

bool valid(int sig) { return sig > 0 && sig < NSIG; }

bool install(int sig, SignalHandler handler) {
  Slot& s = slots[sig];
  // Saved only once: when the door takes over from the terminal, the disposition in force is the
  // terminal's handler, not the one to restore.
  if (!s.found_saved) {
    if (::sigaction(sig, nullptr, &s.found) != 0) return false;
    s.found_saved = true;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  // Calls such as read() resume after a handler, but poll() still ends with EINTR.
  action.sa_flags = handler == SIG_IGN ? 0 : SA_RESTART;
  return ::sigaction(sig, &action, nullptr) == 0;
}

bool ignored_at_start(int sig) {
  const Slot& s = slots[sig];
  struct sigaction now {};
  const struct sigaction* found = &s.found;
  if (!s.found_saved) {
    if (::sigaction(sig, nullptr, &now) != 0) return false;
    found = &now;
  }
  // With SA_SIGINFO set, the handler is in sa_sigaction, so sa_handler proves nothing.
  return found->sa_handler == SIG_IGN && (found->sa_flags & SA_SIGINFO) == 0;
}

}  // namespace

bool signal_take(int sig, SignalOwner who, SignalHandler handler) {
  if (!valid(sig) || who == SignalOwner::none) return false;
  Slot& s = slots[sig];
  if (who == SignalOwner::terminal && (s.owner == SignalOwner::door || ignored_at_start(sig))) return false;
  if (!install(sig, handler)) return false;
  s.owner = who;
  s.handler = handler;
  return true;
}

void signal_give_back(int sig, SignalOwner who) {
  if (!valid(sig)) return;
  Slot& s = slots[sig];
  if (s.owner != who || who == SignalOwner::none) return;
  if (s.found_saved) ::sigaction(sig, &s.found, nullptr);
  s.owner = SignalOwner::none;
  s.handler = nullptr;
}

SignalUse signal_use(int sig) {
  if (!valid(sig)) return {};
  return SignalUse{slots[sig].owner, slots[sig].handler};
}

void signal_put_back(int sig, const SignalUse& use) {
  if (!valid(sig)) return;
  Slot& s = slots[sig];
  if (use.owner == SignalOwner::none) {
    // Naming the present owner satisfies the owner check in signal_give_back.
    if (s.owner != SignalOwner::none) signal_give_back(sig, s.owner);
    return;
  }
  if (install(sig, use.handler)) {
    s.owner = use.owner;
    s.handler = use.handler;
  }
}

void signals_reset() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (slots[sig].owner != SignalOwner::none) signal_give_back(sig, slots[sig].owner);
    // Clearing found_saved makes the next take read the disposition afresh.
    slots[sig] = Slot{};
  }
}

}  // namespace machine
