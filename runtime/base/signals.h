// The signal dispositions of a run.  Every action the programs give a signal is set here, and
// the first action each signal had is kept, so that the end of a run gives every signal back
// the action it found.  A signal that the caller ignores stays ignored (the break signal of a
// script's background job, say), except for the two that the run ignores itself.
// signals_posix.cc implements it for Linux.
#pragma once

namespace rt {

using SignalHandler = void (*)(int);

/// The break signal runs `handler` from now to the end of the run, without restarting the
/// system call it interrupts (a wait for a key or a byte wakes up to check the break).  False,
/// with nothing changed, when the caller ignores it.
bool watch_break_signal(SignalHandler handler);

/// A write that a pipe without reader or the process's file-size limit refuses comes back as a
/// failed or short write instead of ending the process: console output to such a pipe is
/// dropped, and a record write beyond the limit is a full disk.
void keep_refused_writes_as_failures();

/// A run outside the terminal's foreground process group: neither output to the terminal nor
/// a read from it stops the process.
void ignore_background_stops();

/// The handlers by which a run that changed the terminal puts it back: `ending` for every signal
/// whose default action ends the process (the break signal, the two write signals and the
/// program faults aside; the real-time signals included), `stop` for the stop from outside,
/// `continued` and `resized`.  Each runs with every other signal held off; `resized` restarts
/// the call it interrupts.
struct TerminalHandlers {
  SignalHandler ending;
  SignalHandler stop;
  SignalHandler continued;
  SignalHandler resized;
};
void catch_terminal_signals(const TerminalHandlers& handlers);

/// From inside the `ending` handler: the process dies of `sig`, by its default action, once the
/// handler returns.  Async-signal-safe.
void die_of_signal(int sig) noexcept;

/// From inside the `stop` handler: the process stops by the default action of `sig` and, once
/// continued, `sig` runs the handler again.  Async-signal-safe.
void stop_by_signal(int sig) noexcept;

/// Holds back, from now to the exit, every signal that would end the process or run a handler
/// that ends it (the break signal, SIGTERM, SIGHUP, the real-time signals, ...), so that none of
/// them can end it half way through what follows; the program faults and the job-control signals
/// keep their effect.  Signals held back when the process exits are never acted on.
void hold_ending_signals();

/// Gives the break signal back the action it had before `watch_break_signal`.
void restore_break_signal();

/// Gives every signal whose action was set above the action it had before.  The last step of
/// a run: the write signals stay ignored until then, for whatever the end still writes.
void restore_signal_actions();

/// Ends the process by the default action of the break signal, as every program that a break
/// ends is expected to: the shell sees status 130 and also that the break came, so that a
/// script running the program stops at it instead of going on with its next command.  Returns
/// only when the caller has the break signal ignored (then no break signal could end it).
void end_by_break_signal() noexcept;

}  // namespace rt
