// Usage and version requests, answered on standard output before the program starts.
#include "runtime/usage.h"

#include <unistd.h>

#include <string>

#include "runtime/system_call.h"

namespace rt {

std::optional<int> answer_about_request(int argc, const char* const* argv,
                                        const ProgramAbout& about) {
  // Starts past the program name in `argv[0]`; a null entry ends the scan even when `argc` counts
  // further.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    std::string text;
    // Compared whole and case-sensitively, so "-H" is passed over.
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      text = about.usage;
    } else if (arg == "--version") {
      // The usage text brings its own line feed; this line gets one here.
      text = std::string(about.name) + " " + std::string(about.version) + "\n";
    } else {
      continue;
    }
    return write_all(STDOUT_FILENO, text) ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace rt
