// Name normalisation: every file name becomes a full drive-letter path of upper-case 8.3
// components before the file system is asked anything, and the same component rules give the
// DOS form of a host file name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

/// One component of a normalised path, with the spelling it was given in.
struct PathComponent {
  std::string name;      // normalised: upper case, 8.3 ("DISPLAY_.FIL")
  std::string original;  // as given, before upper-casing and cutting ("display_files")
  bool from_current_directory = false;  // put in front from the drive's current directory
};

/// A name in the drive-letter path form, as `normalize_path` makes it.
struct NormalizedPath {
  std::string path;        // "C:\ZR30\KORANTIX.CFG"; a device name as given
  bool is_device = false;  // "LPT1:..." and the like: not normalised, nothing below is set
  char drive = 0;          // upper-case drive letter
  /// The current directory of the drive was put in front of the name.  Its components lead
  /// `components` (those that a ".." did not take away again), and `current_depth` is how many
  /// it had, so that the host can start from its own working directory instead of searching.
  bool relative = false;
  std::size_t current_depth = 0;
  /// The components in order; "." and ".." are resolved, empty components are left out.
  std::vector<PathComponent> components;
  /// The path ends with a separator: it names a directory, not a file.
  bool names_directory = false;
};

/// Normalises a file name to the drive-letter path form (upper case, 8.3 components), keeping
/// for each component the spelling it was given in.  The drive and its current directory come
/// from the host file system in use.  Raises 52 (empty), 64 (refused name), 68 (current
/// directory of the drive not obtainable).  Device names ("LPT1:...") come back unchanged with
/// `is_device` set.
NormalizedPath normalize_path(std::string_view name);

/// The DOS form of one host file name: the component rules of name normalisation applied to
/// it (upper case, 8.3, the ninth character of the base name beginning the extension); nothing
/// when those rules refuse it (a leading ".", a second ".", a forbidden character) or when it
/// is empty, "." or "..".  "display_files" gives "DISPLAY_.FIL".
std::optional<std::string> dos_name_form(std::string_view host_name);

}  // namespace rt
