// DOS names: a name in the drive-letter path form with its 8.3 components, the rules that
// make one component of such a name, and the DOS form they give a host file name.  Name
// normalisation (normalize_path.h) builds the path form; the host file system finds its
// components and names host files in DOS form.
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

/// "\" and "/" separate the components of a name alike.
inline bool is_path_separator(char c) { return c == '\\' || c == '/'; }

/// The rules for the characters of one component: upper case, the "." and ".." components, a
/// base name of 8 and an extension of 3, forbidden characters, pattern marks.  Fed the
/// component's characters in one or more runs, it appends the component's normalised form.
class ComponentForm {
 public:
  /// What `feed` returns when the rules refuse a character.
  static constexpr std::size_t kRefused = static_cast<std::size_t>(-1);

  /// Appends what the characters of `chars` up to its first path separator contribute to `out`,
  /// in order: nothing, the character, or "." and the character when it is the ninth of the base
  /// name.  Returns how many characters it took (where the separator stands, or all of them), or
  /// kRefused when the rules refuse one of them; what `out` holds then is no form to be used.
  std::size_t feed(std::string_view chars, std::string& out);

  bool empty() const { return dots_ == 0 && base_ == 0 && !in_extension_; }
  int dots() const { return dots_; }  // 1 for ".", 2 for "..", else 0
  bool pattern() const { return pattern_; }

 private:
  int dots_ = 0;
  std::size_t base_ = 0;
  bool in_extension_ = false;
  std::size_t extension_ = 0;
  bool pattern_ = false;
};

/// The DOS form of one host file name: the component rules of name normalisation applied to
/// it (upper case, 8.3, the ninth character of the base name beginning the extension); nothing
/// when those rules refuse it (a leading ".", a second ".", a forbidden character) or when it
/// is empty, "." or "..".  "display_files" gives "DISPLAY_.FIL".
std::optional<std::string> dos_name_form(std::string_view host_name);

}  // namespace rt
