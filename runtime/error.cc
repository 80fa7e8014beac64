// Error texts and the raising of run-time errors.
#include "runtime/error.h"

#include <string_view>

namespace rt {

std::string_view error_text(int number) {
  switch (number) {
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 13: return "Type mismatch";
    case 14: return "Out of string space";
    case 25: return "Device fault";
    case 50: return "FIELD overflow";
    case 52: return "Bad file name or number";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Unprintable error";
  }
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
