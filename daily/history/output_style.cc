#include "daily/history/output_style.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace daily::history {
namespace {

constexpr int kDefaultWidth = 80;

int width_of(int fd) {
  winsize size{};
  if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const std::string_view text(columns);
    int width = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), width);
    if (ec == std::errc() && end == text.data() + text.size() && width > 0) return width;
  }
  return kDefaultWidth;
}

// The locale's character set as the C library would take it from the environment: the first
// of LC_ALL, LC_CTYPE and LANG that is set and not empty.  Read here rather than through
// setlocale, which would change the whole program's locale.
bool utf8_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string lower;
    for (const char* c = value; *c != '\0'; ++c)
      if (*c != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return lower.find(".utf8") != std::string::npos;
  }
  return false;
}

}  // namespace

OutputStyle output_style(int fd) { return {width_of(fd), utf8_locale()}; }

}  // namespace daily::history
