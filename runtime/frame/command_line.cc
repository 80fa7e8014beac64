// The command line: usage and version requests answered on standard output, the program's own
// options noted, and every other argument refused on standard error, all before the program
// starts.
#include "runtime/frame/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/base/system_call.h"

namespace rt {

namespace {

// The refused argument as it may stand in one line: control bytes, a line feed among them,
// become "?".
std::string printable(std::string_view arg) {
  std::string shown(arg);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return shown;
}

// The option `arg` names, and whether it carries its value after "=".
struct Named {
  std::size_t index;
  std::optional<std::string_view> inline_value;
};

std::optional<Named> own_option(std::string_view arg, const ProgramAbout& about) {
  for (std::size_t i = 0; i < about.options.size() && i < kMaxProgramOptions; ++i) {
    const ProgramOption& option = about.options[i];
    if (arg == option.long_name || (!option.short_name.empty() && arg == option.short_name))
      return Named{i, std::nullopt};
    if (option.takes_value && arg.size() > option.long_name.size() &&
        arg.starts_with(option.long_name) && arg[option.long_name.size()] == '=')
      return Named{i, arg.substr(option.long_name.size() + 1)};
  }
  return std::nullopt;
}

// The usage or the version on standard output: status 0, or 1 with a line on standard error
// that names the write error, as a program whose only work was that output has failed.
int answer(const ProgramAbout& about, std::string_view text) {
  errno = 0;
  if (write_all(STDOUT_FILENO, text)) return 0;
  const int error = errno != 0 ? errno : EIO;
  write_all(STDERR_FILENO, std::string(about.name) +
                               ": write error on standard output: " + std::strerror(error) + "\n");
  return 1;
}

CommandLine refused(const ProgramAbout& about, const std::string& what) {
  const std::string name(about.name);
  write_all(STDERR_FILENO, name + ": " + what + "; see '" + name + " --help'\n");
  CommandLine line;
  line.exit_status = kExitUnknownOption;
  return line;
}

}  // namespace

CommandLine read_command_line(int argc, const char* const* argv, const ProgramAbout& about) {
  CommandLine line;
  line.program_name = about.name;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") continue;
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      line.exit_status = answer(about, about.usage);
      return line;
    }
    if (arg == "--version") {
      const std::string text = std::string(about.name) + " " + std::string(about.version) + "\n";
      line.exit_status = answer(about, text);
      return line;
    }
    if (const auto named = own_option(arg, about)) {
      const ProgramOption& option = about.options[named->index];
      line.chosen |= 1U << named->index;
      if (named->inline_value) {
        line.values[named->index] = *named->inline_value;
      } else if (option.takes_value) {
        if (i + 1 >= argc || argv[i + 1] == nullptr)
          return refused(about, "option '" + std::string(option.long_name) + "' needs a value");
        line.values[named->index] = argv[++i];
      }
      continue;
    }
    if (!arg.empty() && arg.front() == '-')
      return refused(about, "unknown option '" + printable(arg) + "'");
    return refused(about, "unknown argument '" + printable(arg) + "'");
  }
  return line;
}

}  // namespace rt
