// The two questions a Linux caller may ask before a program starts: its usage and its version.
// They are answered before the frame starts, so that asking touches no file, clears no screen and
// takes no lock.
#pragma once

#include <optional>
#include <string_view>

namespace rt {

/// What a program says about itself: its name, its usage text (ending in a line feed) and its
/// version.
struct ProgramAbout {
  std::string_view name;
  std::string_view usage;
  std::string_view version;
};

/// When an argument is `--help`, `-h` or `/?` the usage text, when it is `--version` the name and
/// version, is written to standard output; the first such argument decides.  Returns the exit
/// status then (0, or 1 when standard output cannot take the text), and nothing when no argument
/// asks, so that the program runs as always: every other argument is ignored.
std::optional<int> answer_about_request(int argc, const char* const* argv,
                                        const ProgramAbout& about);

}  // namespace rt
