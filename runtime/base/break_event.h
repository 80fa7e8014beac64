// The break: Ctrl-C typed during console input, or the break signal at any time.  It is only
// noted where it comes and taken at safe places (the start of a line, a wait for a key or a
// byte); taking it raises `BreakRequest`, which travels like a run-time error to the frame,
// and the frame ends the program with "*Break*".  So console input, which sits below the
// frame, reports the break and never ends the program itself.
#pragma once

#include <csignal>

namespace rt {

/// Thrown by `raise_break`; caught only by the frame.
struct BreakRequest {};

namespace break_detail {
extern volatile std::sig_atomic_t pending;
}  // namespace break_detail

/// Notes a break (from a signal handler: async-signal-safe).
inline void note_break() noexcept { break_detail::pending = 1; }

/// A break has been noted and not yet taken.
inline bool break_pending() noexcept { return break_detail::pending != 0; }

/// Forgets a noted break: nothing of a run survives into the next.
inline void forget_break() noexcept { break_detail::pending = 0; }

/// Raises `BreakRequest`; never returns.
[[noreturn]] void raise_break();

/// Takes a noted break, once however often it came: raises `BreakRequest`.
void check_break();

}  // namespace rt
