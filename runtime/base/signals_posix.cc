// The signal dispositions of a run on Linux.
//
// SIGPIPE (a reader that went away) and SIGXFSZ (the file-size limit) end a process by default
// in the middle of a write.  Both are ignored for the run: the write then fails with EPIPE, or
// stops short at the limit (EFBIG), and the console and the record files deal with that.
//
// From a program's final write to its exit the other ending signals are held back (blocked):
// the run then either ends before the final write, as a signal ends it, or ends with all of it
// done.  The exit discards what is still held back.
#include <signal.h>

#include <initializer_list>

#include "runtime/base/signals.h"

namespace rt {

namespace {

// Signals whose default action ends the process, beside the break signal, the two write signals
// and the program faults.  Real-time signals come on top of these.
constexpr int kEndingSignals[] = {
    SIGTERM,   SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The action each signal had before the run first set one; plain values, filled in before the
// signal's new action is set.
struct Found {
  bool saved = false;
  struct sigaction action {};
};
// Process-wide, as the actions they stand for are: the handlers read them, and the actions
// found are put back after the run's context is gone.
Found g_found[NSIG];
SignalHandler g_stop_handler = nullptr;

// Sets `action` for `sig`, keeping the action it had before the run first set one.  `now`, when
// the caller has just asked for the signal's action, is that action, so that it is not asked
// for twice.
void set_action(int sig, const struct sigaction& action, const struct sigaction* now = nullptr) {
  if (sig <= 0 || sig >= NSIG) return;
  Found& found = g_found[sig];
  if (!found.saved) {
    if (now != nullptr)
      found.action = *now;
    else
      sigaction(sig, nullptr, &found.action);
    found.saved = true;
  }
  sigaction(sig, &action, nullptr);
}

void restore_action(int sig) {
  Found& found = g_found[sig];
  if (!found.saved) return;
  sigaction(sig, &found.action, nullptr);
  found.saved = false;
}

// Whether the caller has `sig` ignored; `now` receives the action it has.
bool is_ignored(int sig, struct sigaction& now) {
  now = {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

bool is_ignored(int sig) {
  struct sigaction now {};
  return is_ignored(sig, now);
}

struct sigaction handler_action(SignalHandler handler) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);  // one handler at a time
  return sa;
}

struct sigaction ignore_action() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  return sa;
}

// Sets `action` for `sig` unless the caller has it ignored.
void catch_signal(int sig, const struct sigaction& action) {
  struct sigaction now {};
  if (!is_ignored(sig, now)) set_action(sig, action, &now);
}

}  // namespace

bool watch_break_signal(SignalHandler handler) {
  struct sigaction now {};
  if (is_ignored(SIGINT, now)) return false;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART
  set_action(SIGINT, sa, &now);
  return true;
}

void keep_refused_writes_as_failures() {
  set_action(SIGPIPE, ignore_action());
  set_action(SIGXFSZ, ignore_action());
}

void ignore_background_stops() {
  set_action(SIGTTOU, ignore_action());
  set_action(SIGTTIN, ignore_action());
}

void catch_terminal_signals(const TerminalHandlers& handlers) {
  const struct sigaction ending = handler_action(handlers.ending);
  for (int sig : kEndingSignals) catch_signal(sig, ending);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_signal(sig, ending);
  g_stop_handler = handlers.stop;
  catch_signal(SIGTSTP, handler_action(handlers.stop));
  catch_signal(SIGCONT, handler_action(handlers.continued));
  struct sigaction resize = handler_action(handlers.resized);
  resize.sa_flags = SA_RESTART;  // only noted: no wait needs to wake up for it
  catch_signal(SIGWINCH, resize);
}

void die_of_signal(int sig) noexcept {
  signal(sig, SIG_DFL);
  raise(sig);  // delivered once the handler returns: the signal is held off until then
}

void stop_by_signal(int sig) noexcept {
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until continued
  const struct sigaction again = handler_action(g_stop_handler);
  sigaction(sig, &again, nullptr);
}

void hold_ending_signals() {
  sigset_t held;
  sigfillset(&held);
  // A fault of the program itself is never held back (it would come again at once), and the
  // job-control signals only stop and continue the process.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGTSTP, SIGTTIN,
                  SIGTTOU, SIGCONT})
    sigdelset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

void restore_break_signal() { restore_action(SIGINT); }

void end_by_break_signal() noexcept {
  if (is_ignored(SIGINT)) return;
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
  // A break taken after the ending signals were held back (at the final write) is held too.
  sigset_t brk;
  sigemptyset(&brk);
  sigaddset(&brk, SIGINT);
  sigprocmask(SIG_UNBLOCK, &brk, nullptr);
}

void restore_signal_actions() {
  for (int sig = 1; sig < NSIG; ++sig) restore_action(sig);
}

}  // namespace rt
