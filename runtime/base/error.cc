// Error texts and the raising of run-time errors.
#include "runtime/base/error.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "runtime/base/base_state.h"

namespace rt {

// Searches the table from the front, so the first entry with the number wins; a number without an
// entry still gets a printable text.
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
  // Only the name after the last slash is hashed, so the directory a build runs in does not change
  // the address.
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  // FNV-1a over the bytes; the cast keeps bytes above 0x7F from being sign-extended into the hash.
  for (char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return ((hash ^ (hash >> 16)) & 0xFFFFu) << 16 | (line & 0xFFFFu);
}

}  // namespace

void note_failed_host_call(std::string_view path, int error_code) noexcept {
  BaseState& state = base_state();
  // A longer path is cut, and no terminator is written, so readers must go by `path_length`.
  state.noted.path_length = std::min(path.size(), kMaxFailedPath);
  std::memcpy(state.noted.path, path.data(), state.noted.path_length);
  state.noted.error_code = error_code;
  state.is_noted = true;
}

void forget_failed_host_call() noexcept { base_state().is_noted = false; }

const FailedHostCall* noted_host_call() noexcept {
  const BaseState& state = base_state();
  return state.is_noted ? &state.noted : nullptr;
}

// Points into the same slot as `noted_host_call`, so a call noted later changes what the pointer
// shows.
const FailedHostCall* failed_host_call() noexcept {
  const BaseState& state = base_state();
  return state.error_has_call ? &state.noted : nullptr;
}

bool take_error_explanation(ErrorExplanation& into) noexcept {
  BaseState& state = base_state();
  if (!state.error_explained) return false;
  // Swapping moves the strings without allocating, which `noexcept` relies on; a second call
  // returns false.
  std::swap(into, state.explanation);
  state.error_explained = false;
  return true;
}

void raise_error(int number, const char* file, unsigned line) {
  // Both flags are cleared so that details of an earlier error are not taken for this one's;
  // `is_noted` stays.
  base_state().error_has_call = false;
  base_state().error_explained = false;
  throw RunTimeError{static_cast<std::uint8_t>(number), address_of(file, line)};
}

void raise_host_error(int number, const char* file, unsigned line) {
  BaseState& state = base_state();
  state.error_has_call = state.is_noted;
  state.error_explained = false;
  throw RunTimeError{static_cast<std::uint8_t>(number), address_of(file, line)};
}

void raise_explained_error(int number, std::string_view path, std::string_view explanation,
                           const char* file, unsigned line) {
  BaseState& state = base_state();
  state.error_has_call = false;
  // Copied before the throw, since unwinding may destroy the strings behind the views.
  state.explanation.path.assign(path);
  state.explanation.text.assign(explanation);
  state.error_explained = true;
  throw RunTimeError{static_cast<std::uint8_t>(number), address_of(file, line)};
}

}  // namespace rt
