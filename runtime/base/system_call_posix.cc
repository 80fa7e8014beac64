// The wrapped system calls on POSIX.
#include <unistd.h>

#include "runtime/base/system_call.h"

namespace rt {

bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = retry_on_interrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {
// The buffer that holds the diagnostics of a run whose output a program keeps: process-wide, as
// standard error is.
std::string* g_held_diagnostics = nullptr;
}  // namespace

bool write_diagnostic(std::string_view bytes) noexcept {
  if (g_held_diagnostics != nullptr) {
    try {
      g_held_diagnostics->append(bytes);
      return true;
    } catch (...) {
      // Without memory for it the line goes where it would go without the holder.
    }
  }
  return write_all(STDERR_FILENO, bytes);
}

void hold_diagnostics(std::string* buffer) noexcept { g_held_diagnostics = buffer; }

}  // namespace rt
