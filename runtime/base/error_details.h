// What a run-time error carries about the file it is about, for the line on standard error that
// names the file: the host call that failed, with the system's reason, or the explanation the
// raising place gave.  It stands apart from the errors themselves so that the base layer's
// state can hold both without knowing how errors are raised.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

/// The longest host path a failed call keeps; a longer one is cut.
inline constexpr std::size_t kMaxFailedPath = 4096;

/// A host call that failed: the path of the file (or directory) it was about, as the host was
/// given it (from the working directory unless it begins with "/"), and the system's error
/// number, 0 when the host gave no reason (a write that stopped short).
struct FailedHostCall {
  char path[kMaxFailedPath];
  std::size_t path_length = 0;
  int error_code = 0;

  std::string_view path_view() const noexcept { return {path, path_length}; }
};

/// What a run-time error was explained with.
struct ErrorExplanation {
  std::string path;
  std::string text;
};

}  // namespace rt
