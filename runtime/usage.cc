// Usage and version requests, answered on standard output before the program starts.
#include "runtime/usage.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace rt {

namespace {

bool write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<int> answer_about_request(int argc, const char* const* argv, const ProgramAbout& about) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    std::string text;
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      text = about.usage;
    } else if (arg == "--version") {
      text = std::string(about.name) + " " + std::string(about.version) + "\n";
    } else {
      continue;
    }
    return write_all(text) ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace rt
