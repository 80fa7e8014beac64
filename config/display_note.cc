// The note on the display directory.  KORANTIX reads the directory back from the record's
// 126-character field up to the first space (its lines 5 and 6) and opens VELDOR.BBS there at
// line 110; the note foresees what either of those will make of the answer.
#include "config/display_note.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/notes.h"
#include "runtime/files/recfile.h"
#include "runtime/values/text.h"
#include "shared/config_record.h"
#include "shared/display_path.h"

namespace plovante {

namespace {

namespace cfg = config_record;

// The longest directory KORANTIX can read back: the field needs a space after it.
constexpr std::size_t kLongestDirectory = cfg::kDirectoryWidth - 1;

// What KORANTIX reads of the answer: the field holds its first 126 characters, padded with
// spaces, and the directory is the field up to its first space.  No space at all (an answer of
// 126 characters or more without one) fails at line 6.
struct ReadBack {
  bool fits;
  std::string_view directory;  // the whole field when it does not fit
};

ReadBack read_back(std::string_view entered) {
  const std::string_view field = entered.substr(0, static_cast<std::size_t>(cfg::kDirectoryWidth));
  const std::size_t space = field.find(' ');
  if (space != std::string_view::npos) return {true, field.substr(0, space)};
  return {field.size() <= kLongestDirectory, field};
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

// The directory as entered, with control characters shown as the keys that type them (^A), so
// that the note itself never sends one to the terminal.
std::string shown(std::string_view entered) {
  if (entered.empty()) return "(empty: the board directory)";
  std::string out;
  for (char c : entered) {
    if (is_control(c) || c == 0x7F) {
      out += '^';
      out += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

// "the display directory C:\ZR30\DISP\", and what KORANTIX makes of it when a space cuts it.
std::string named(std::string_view entered, const ReadBack& back) {
  std::string name = "the display directory " + shown(entered);
  if (back.fits && back.directory.size() < entered.size())
    name += " (KORANTIX reads it up to its first space: " + shown(back.directory) + ")";
  return name;
}

// "byte 1 (Ctrl-A)", and the other control characters after it, each once.
std::string control_characters(std::string_view directory) {
  std::vector<unsigned char> found;
  for (char c : directory) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_control(c) && std::find(found.begin(), found.end(), byte) == found.end())
      found.push_back(byte);
  }
  std::string out;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) out += i + 1 == found.size() ? " and " : ", ";
    out +=
        "byte " + std::to_string(found[i]) + " (Ctrl-" + static_cast<char>(found[i] + 0x40) + ")";
  }
  return out;
}

// What KORANTIX's open of the usage screen in the directory will meet.
struct Lookup {
  enum class Outcome { found, missing, failed, unknown } outcome = Outcome::found;
  int error = 0;           // the run-time error of a failed lookup
  bool host_call = false;  // whether a call of the system on a file failed for it
  int reason = 0;          // the system's error number of that call, 0 for none
};

// What the host says of the file is an answer, not an error: only a name that cannot be a path
// and a shortage of memory are raised, and caught here as the same answers.
Lookup look_up(std::string_view directory) {
  Lookup result;
  const rt::FailedHostCall* call = nullptr;
  try {
    const rt::Text path = display_path::display_path_in(rt::Text(directory));
    bool missing = false;
    result.error = rt::reading_open_error(path.view(), missing);
    if (missing) result.outcome = Lookup::Outcome::missing;
    call = rt::noted_host_call();
  } catch (const rt::RunTimeError& e) {
    result.error = e.number;
    call = rt::failed_host_call();
  }
  if (result.error != 0) {
    // A lookup that ran out of memory says nothing of the directory.
    const bool short_of_memory =
        result.error == rt::err::out_of_memory || result.error == rt::err::out_of_string_space;
    result.outcome = short_of_memory ? Lookup::Outcome::unknown : Lookup::Outcome::failed;
    if (call != nullptr) {
      result.host_call = true;
      result.reason = call->error_code;
    }
  }
  rt::forget_failed_host_call();
  return result;
}

// "line 110 (Path not found)"
std::string line_and_error(int line, int error) {
  return "line " + std::to_string(line) + " (" + std::string(rt::error_text(error)) + ")";
}

}  // namespace

std::optional<std::string> display_directory_note(std::string_view entered) {
  const ReadBack back = read_back(entered);
  const Lookup lookup = back.fits ? look_up(back.directory) : Lookup{};
  const std::string name = named(entered, back);
  const bool fails = !back.fits || lookup.outcome == Lookup::Outcome::failed;

  if (fails && std::any_of(back.directory.begin(), back.directory.end(), is_control)) {
    const std::string failure = back.fits ? line_and_error(110, lookup.error)
                                          : line_and_error(6, rt::err::illegal_function_call);
    return "PLOVANTE: " + name + " holds " + control_characters(back.directory) +
           ", which no file name may hold; KORANTIX will fail at " + failure +
           " until PLOVANTE is run again with the directory typed without it.";
  }
  if (!back.fits)
    return "PLOVANTE: " + name + " is " + std::to_string(entered.size()) +
           " characters long, and KORANTIX can use " + std::to_string(kLongestDirectory) +
           " at most; it will fail at " + line_and_error(6, rt::err::illegal_function_call) +
           " until PLOVANTE is run again with a shorter one.";
  switch (lookup.outcome) {
    case Lookup::Outcome::found:
    case Lookup::Outcome::unknown: return std::nullopt;
    case Lookup::Outcome::missing:
      return "PLOVANTE: " + name +
             " holds no VELDOR.BBS; KORANTIX would make an empty one there, with nothing in it "
             "but the date and the figures: copy the blank usage screen there first "
             "(share/veldor/VELDOR.BBS of the installation, under /usr or /usr/local).";
    case Lookup::Outcome::failed: break;
  }
  if (lookup.error == rt::err::path_not_found)
    return "PLOVANTE: " + name + " does not exist; KORANTIX will fail at " +
           line_and_error(110, lookup.error) +
           " until it is made or PLOVANTE is run again with the right one.";
  if (!lookup.host_call)
    return "PLOVANTE: KORANTIX cannot open VELDOR.BBS in " + name + ": it will fail at " +
           line_and_error(110, lookup.error) + " until PLOVANTE is run again with another one.";
  std::string why(rt::error_text(lookup.error));
  if (lookup.reason != 0) why += std::string(": ") + std::strerror(lookup.reason);
  return "PLOVANTE: KORANTIX cannot open VELDOR.BBS in " + name + " (" + why +
         "); it will fail at line 110 until VELDOR.BBS there is a file that the user who runs it "
         "may read and write.";
}

void note_display_directory(std::string_view entered) noexcept {
  try {
    if (std::optional<std::string> note = display_directory_note(entered))
      rt::add_note(std::move(*note));
  } catch (const rt::RunTimeError&) {
    // With no room for the note's texts, the configuration written still stands.
  } catch (const std::bad_alloc&) {
    // As above.
  }
}

}  // namespace plovante
