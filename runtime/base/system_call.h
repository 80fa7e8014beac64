// The system calls of the POSIX files of the run-time library, wrapped once: a call that a
// signal interrupts is made again, and a write goes on until all of it is out.  Both are
// async-signal-safe (the terminal's signal handlers write through them).
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

/// Makes `call` (a system call returning -1 with errno on failure) again for as long as it
/// fails with EINTR; its last result.  A failure is tested as a negative result, which lets
/// the caller's own test of it share the one comparison (the scan makes a read per record).
template <typename Call>
auto retry_on_interrupt(Call call) noexcept(noexcept(call())) {
  decltype(call()) result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

/// Writes all of `bytes` to the descriptor `fd`, again after an interruption and on after a
/// short write.  False when the descriptor refused or took nothing; what was written stays.
bool write_all(int fd, std::string_view bytes) noexcept;

/// Writes a line of the run's own for the operator (a note, the line after a run-time error, a
/// refusal): to standard error, or, while a program that runs another's procedure in its own
/// process holds them (hold_diagnostics), at the end of that buffer, where the run's console
/// output goes too.  False when nothing could be written.
bool write_diagnostic(std::string_view bytes) noexcept;

/// From now on write_diagnostic appends to `buffer`; nullptr gives standard error back.
void hold_diagnostics(std::string* buffer) noexcept;

}  // namespace rt
