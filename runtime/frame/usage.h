// The command line of a program, read before the frame starts: the two questions a Linux caller
// may ask (its usage and its version), the program's own options, and the refusal of an option
// it does not know.  All of it is settled before the frame starts, so that asking, or mistyping
// an option, touches no file, clears no screen and takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rt {

/// Exit status of a run refused for an option the program does not know.
inline constexpr int kExitUnknownOption = 2;

/// One option of a program's own, in its long form ("--dry-run") and, where it has one, its
/// short form ("-n"; empty when none).
struct ProgramOption {
  std::string_view long_name;
  std::string_view short_name;
};

/// What a program says about itself: its name, its usage text (ending in a line feed), its
/// version and the options of its own.
struct ProgramAbout {
  std::string_view name;
  std::string_view usage;
  std::string_view version;
  std::span<const ProgramOption> options = {};
};

/// What the command line asked for.
struct CommandLine {
  /// Set when the program must not run: the usage or version was asked for (0, or 1 when
  /// standard output cannot take the text) or an option was refused (kExitUnknownOption).
  std::optional<int> exit_status;
  /// Bit i is set when option i of ProgramAbout::options was given.
  std::uint32_t chosen = 0;

  bool has(std::size_t option) const { return (chosen >> option & 1U) != 0; }
};

/// Reads the arguments in order.  `--help`, `-h` or `/?` writes the usage text, `--version` the
/// name and version, to standard output; the program's own options are noted; any other
/// argument that begins with "-" (but "-" itself) is refused with one line on standard error
/// that names it and points at --help.  The first answer or refusal decides.  `--` ends the
/// options: what follows is ignored, as is every argument that is no option (a board event may
/// pass a node number or a path).
CommandLine read_command_line(int argc, const char* const* argv, const ProgramAbout& about);

/// The name of the program as read_command_line was given it ("KORANTIX"), which its lines on
/// standard error begin with; empty before.
std::string_view program_name() noexcept;

}  // namespace rt
