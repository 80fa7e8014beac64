// Error texts and the raising of run-time errors.
#include "runtime/base/error.h"

#include <string_view>

namespace rt {

std::string_view error_text(int number) {
  for (const ErrorEntry& entry : kErrorTable)
    if (entry.number == number) return entry.text;
  return "Unprintable error";
}

namespace {
// The high half of the address names the source file (a short hash of its name), the low half
// the line in it: stable from build to build, and enough to find the raising place.
std::uint32_t address_of(std::string_view file, unsigned line) {
  std::uint32_t hash = 2166136261u;
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  for (char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return ((hash ^ (hash >> 16)) & 0xFFFFu) << 16 | (line & 0xFFFFu);
}
}  // namespace

void raise_error(int number, const char* file, unsigned line) {
  throw RunTimeError{static_cast<std::uint8_t>(number), address_of(file, line)};
}

}  // namespace rt
