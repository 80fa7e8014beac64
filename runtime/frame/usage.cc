// The command line: usage and version requests answered on standard output, the program's own
// options noted, and unknown options refused on standard error, all before the program starts.
#include "runtime/frame/usage.h"

#include <unistd.h>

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

std::optional<std::size_t> own_option(std::string_view arg, const ProgramAbout& about) {
  for (std::size_t i = 0; i < about.options.size(); ++i) {
    const ProgramOption& option = about.options[i];
    if (arg == option.long_name || (!option.short_name.empty() && arg == option.short_name))
      return i;
  }
  return std::nullopt;
}

std::string g_program_name;

}  // namespace

std::string_view program_name() noexcept { return g_program_name; }

CommandLine read_command_line(int argc, const char* const* argv, const ProgramAbout& about) {
  g_program_name.assign(about.name);
  CommandLine line;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      line.exit_status = write_all(STDOUT_FILENO, about.usage) ? 0 : 1;
      return line;
    }
    if (arg == "--version") {
      const std::string text = std::string(about.name) + " " + std::string(about.version) + "\n";
      line.exit_status = write_all(STDOUT_FILENO, text) ? 0 : 1;
      return line;
    }
    if (const auto option = own_option(arg, about)) {
      line.chosen |= 1U << *option;
      continue;
    }
    if (arg.size() > 1 && arg.front() == '-') {
      const std::string name(about.name);
      write_all(STDERR_FILENO,
                name + ": unknown option '" + printable(arg) + "'; see '" + name + " --help'\n");
      line.exit_status = kExitUnknownOption;
      return line;
    }
  }
  return line;
}

}  // namespace rt
