// Name normalisation: every file name becomes a full drive-letter path of upper-case 8.3
// components before the file system is asked anything.
#include "runtime/files/normalize_path.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/files/dos_name.h"
#include "runtime/files/file_state.h"
#include "runtime/files/host_files.h"

namespace rt {

namespace {

constexpr std::size_t kMaxPathLength = 128;

// The four characters before the colon of `name` spell a device, in any letter case.
bool is_device_name(std::string_view name) {
  constexpr std::string_view kDevices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                           "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return false;
  const char head[4] = {ascii_upper(name[0]), ascii_upper(name[1]), ascii_upper(name[2]),
                        ascii_upper(name[3])};
  for (std::string_view device : kDevices)
    if (device == std::string_view(head, 4)) return true;
  return false;
}

// Builds the path a run of characters at a time, keeping track of the component under way.
class PathBuilder {
 public:
  explicit PathBuilder(char drive) {
    result_.drive = drive;
    result_.path = {drive, ':'};
  }

  // A builder that goes on from where `from` stands, between two components, with room made at
  // once for a name of `length` characters in one or two components (the names the programs
  // open, "ACTIVITY.001", "DISP\VELDOR.BBS"): its path and its components then grow without
  // being copied to larger buffers on the way.  A name of more components grows as it goes.
  PathBuilder(const PathBuilder& from, std::size_t length)
      : starts_(from.starts_), start_(from.start_) {
    constexpr std::size_t more = 2;  // components, and a "." each may add
    result_.path.reserve(from.result_.path.size() + length + more);
    result_.path = from.result_.path;
    result_.drive = from.result_.drive;
    result_.relative = from.result_.relative;
    result_.current_depth = from.result_.current_depth;
    result_.components.reserve(from.result_.components.size() + more);
    result_.components = from.result_.components;
  }

  // Takes the next characters of the name; `from_current` marks those of the current directory.
  void take(std::string_view chars, bool from_current) {
    for (;;) {
      const std::size_t end = form_.feed(chars, result_.path);  // up to the next separator
      if (end == ComponentForm::kRefused) refuse();
      if (end > 0) {
        from_current_ = from_current;
        original_.append(chars.substr(0, end));
        // Within a component the path only grows, so its length is checked once at the end.
        check_length();
      }
      if (end == chars.size()) return;
      end_component(chars[end]);
      chars.remove_prefix(end + 1);
    }
  }

  bool ends_with_separator() const { return is_path_separator(result_.path.back()); }

  // Marks the components so far as the current directory's.
  void mark_current_directory() {
    result_.relative = true;
    result_.current_depth = result_.components.size();
  }

  NormalizedPath finish() {
    if (form_.dots() > 0) {
      end_component('\\');  // resolved as if a separator followed; adds none itself
    } else if (!form_.empty()) {
      if (form_.pattern()) refuse();
      push_component();
    }
    result_.names_directory = ends_with_separator();
    return std::move(result_);
  }

 private:
  // A path of kMaxPathLength characters holds fewer components than this (each takes a
  // separator and a character at least after the drive's two).
  static constexpr std::size_t kMaxComponents = kMaxPathLength / 2;

  [[noreturn]] static void refuse() { raise_error(err::bad_file_name); }

  void check_length() const {
    if (result_.path.size() > kMaxPathLength) refuse();
  }

  void end_component(char separator) {
    if (form_.dots() == 1) {
      result_.path.resize(start_);
    } else if (form_.dots() == 2) {
      if (result_.components.empty()) refuse();  // ".." above the root
      result_.path.resize(starts_[result_.components.size() - 1]);
      result_.components.pop_back();
    } else {
      if (!form_.empty()) push_component();
      result_.path += separator;  // as typed: "\" and "/" are equal in every rule
      check_length();
    }
    start_ = result_.path.size();
    original_.clear();
    form_ = ComponentForm();
  }

  void push_component() {
    if (result_.components.size() == kMaxComponents) refuse();  // never, with the length checked
    starts_[result_.components.size()] = static_cast<std::uint8_t>(start_);
    PathComponent& component = result_.components.emplace_back();
    component.name.assign(result_.path, start_);
    // The spelling is cleared for the next component right after, so it is moved.
    component.original = std::move(original_);
    component.from_current_directory = from_current_;
  }

  NormalizedPath result_;
  // Where each component of `result_` begins in the path: a fixed array, copied with the
  // builder for every name, since a path of at most kMaxPathLength characters needs no more.
  std::array<std::uint8_t, kMaxComponents> starts_{};
  std::size_t start_ = 2;  // where the component under way begins
  std::string original_;
  bool from_current_ = false;
  ComponentForm form_;
};

}  // namespace

// The builder once the current directory of a drive has been put in front, kept for the next
// relative name on that drive: a run opens every file from the same working directory, so its
// part of the path is built once and copied for each name instead of built anew.
struct files_detail::CurrentDirectoryStart {
  char drive = 0;
  std::string directory;
  PathBuilder builder{'C'};
};

void files_detail::DropCurrentDirectoryStart::operator()(
    CurrentDirectoryStart* start) const noexcept {
  delete start;
}

namespace {

// The builder for a relative name of `length` characters on `drive`, whose current directory is
// `directory`: that directory's part of the path already built.
PathBuilder after_current_directory(char drive, const std::string& directory, std::size_t length) {
  CurrentDirectoryStartCache& kept = file_state().current_start;
  if (kept && kept->drive == drive && kept->directory == directory)
    return PathBuilder(kept->builder, length);
  PathBuilder path(drive);
  path.take("\\", true);
  path.take(directory, true);
  if (!path.ends_with_separator()) path.take("\\", true);
  path.mark_current_directory();
  if (kept) {
    *kept = files_detail::CurrentDirectoryStart{drive, directory, path};
  } else {
    kept.reset(new files_detail::CurrentDirectoryStart{drive, directory, path});
  }
  return path;
}

// Why `name`, a host directory name, has no DOS form, in the words of the rules it breaks.
std::string why_no_dos_name(std::string_view name) {
  if (name.starts_with('.')) return "it begins with a dot";
  if (const std::size_t at = name.find_first_of("+,;=[]|\"<>*?"); at != std::string_view::npos)
    return std::string("it holds the character ") + name[at];
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos)
    return "it holds a second dot";
  if (dot != std::string_view::npos && dot > 8)
    return "it has more than 8 characters before its dot";
  return "it breaks the rules of DOS names";
}

// The working directory has a name on its way that no DOS name stands for, so no name of the
// run can be made from it: `device_unavailable`, naming that directory and the rule it breaks,
// since the operator has to move the board (or rename the directory) to go on.
[[noreturn]] void raise_no_dos_directory(HostFileSystem& fs) {
  const std::string working = fs.working_directory_path();
  std::string_view rest = working;
  std::string at;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;
    at += '/';
    at += name;
    if (dos_name_form(name)) continue;
    raise_explained_error(err::device_unavailable, at,
                          "no DOS name (" + why_no_dos_name(name) +
                              "), which every directory of the board's path needs; move the "
                              "board to a path such as /srv/bbs");
  }
  raise_error(err::device_unavailable);
}

}  // namespace

NormalizedPath normalize_path(std::string_view name) {
  if (name.empty()) raise_error(err::bad_file_name_or_number);
  if (is_device_name(name)) {
    NormalizedPath device;
    device.path = std::string(name);
    device.is_device = true;
    return device;
  }
  HostFileSystem& fs = host_file_system();
  char drive;
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = ascii_upper(name[0]);
    rest.remove_prefix(2);
  } else {
    drive = fs.current_drive();
  }
  const bool relative = rest.empty() || !is_path_separator(rest.front());
  // The directory is read where the host holds it when it does; else it is asked for.
  const std::string* directory = nullptr;
  std::optional<std::string> current;
  if (relative) {
    directory = fs.held_current_directory(drive);
    if (directory == nullptr) {
      current = fs.current_directory(drive);
      if (!current) raise_no_dos_directory(fs);
      directory = &*current;
    }
  }
  PathBuilder path =
      relative ? after_current_directory(drive, *directory, rest.size()) : PathBuilder(drive);
  path.take(rest, false);
  return path.finish();
}

}  // namespace rt
