// The command line of a program, read before the frame starts: the two questions a Linux caller
// may ask (its usage and its version), the program's own options, and the refusal of anything
// else.  All of it is settled before the frame starts, so that asking, mistyping an option or
// forgetting its dash touches no file, clears no screen and takes no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rt {

/// Exit status of a run refused for an argument the program does not know.
inline constexpr int kExitUnknownOption = 2;

/// One option of a program's own, in its long form ("--dry-run") and, where it has one, its
/// short form ("-n"; empty when none).  An option that takes a value has it in the next
/// argument ("--logs DIR") or after an equals sign ("--logs=DIR").
struct ProgramOption {
  std::string_view long_name;
  std::string_view short_name;
  bool takes_value = false;
};

/// What a program says about itself: its name, its usage text (ending in a line feed), its
/// version and the options of its own.
struct ProgramAbout {
  std::string_view name;
  std::string_view usage;
  std::string_view version;
  std::span<const ProgramOption> options = {};
};

/// The most options a program may have of its own.
inline constexpr std::size_t kMaxProgramOptions = 8;

/// What the command line asked for.  It holds no memory of its own (the values point into the
/// arguments), so that reading it cannot fail for want of memory before the frame starts.
struct CommandLine {
  /// Set when the program must not run: the usage or version was asked for (0, or 1 when
  /// standard output cannot take the text) or an argument was refused (kExitUnknownOption).
  std::optional<int> exit_status;
  /// Bit i is set when option i of ProgramAbout::options was given.
  std::uint32_t chosen = 0;
  /// The value of option i, for the options that take one (the last one given).
  std::array<std::string_view, kMaxProgramOptions> values = {};
  /// The program's name as ProgramAbout gave it ("KORANTIX"), for `run_program`: its lines on
  /// standard error begin with it.
  std::string_view program_name;

  bool has(std::size_t option) const { return (chosen >> option & 1U) != 0; }
  std::string_view value(std::size_t option) const {
    return option < values.size() ? values[option] : std::string_view();
  }
};

/// Reads the arguments in order.  `--help`, `-h` or `/?` writes the usage text, `--version` the
/// name and version, to standard output; the program's own options are noted, with their
/// values.  Every other argument is refused with one line on standard error that names it and
/// points at --help: one that begins with "-" as an unknown option, any other word (a dash
/// forgotten: "dry-run", "n", "/n") as an unknown argument, since the programs take no operand
/// and a word taken for one would still run a real update; an option whose value is missing is
/// refused likewise.  The first answer or refusal decides.  `--` alone is passed over.
CommandLine read_command_line(int argc, const char* const* argv, const ProgramAbout& about);

}  // namespace rt
