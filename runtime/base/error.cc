// Error texts and the raising of run-time errors.
#include "runtime/base/error.h"

#include <algorithm>
#include <cstring>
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

// The call noted last, and whether it is still noted and whether the error raised last came from
// it.  Static, so that noting a failure never asks for memory.
FailedHostCall g_noted;
bool g_is_noted = false;
bool g_error_has_call = false;

}  // namespace

void note_failed_host_call(std::string_view path, int error_code) noexcept {
  g_noted.path_length = std::min(path.size(), kMaxFailedPath);
  std::memcpy(g_noted.path, path.data(), g_noted.path_length);
  g_noted.error_code = error_code;
  g_is_noted = true;
}

void forget_failed_host_call() noexcept { g_is_noted = false; }

const FailedHostCall* noted_host_call() noexcept { return g_is_noted ? &g_noted : nullptr; }

const FailedHostCall* failed_host_call() noexcept { return g_error_has_call ? &g_noted : nullptr; }

void raise_error(int number, const char* file, unsigned line) {
  g_error_has_call = false;
  throw RunTimeError{static_cast<std::uint8_t>(number), address_of(file, line)};
}

void raise_host_error(int number, const char* file, unsigned line) {
  g_error_has_call = g_is_noted;
  throw RunTimeError{static_cast<std::uint8_t>(number), address_of(file, line)};
}

}  // namespace rt
