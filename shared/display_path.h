// Where KORANTIX finds the usage screen: VELDOR.BBS in the display directory of KORANTIX.CFG.
// KORANTIX opens it there, and PLOVANTE looks it up there once the directory is entered, so the
// rule that joins the two is written here once, for both.
#pragma once

#include <string_view>

#include "runtime/values/text.h"
#include "runtime/values/text_ops.h"

namespace display_path {

inline constexpr std::string_view kFileName = "VELDOR.BBS";

/// A file's path in a directory, as KORANTIX makes the usage screen's: the name follows the
/// directory directly when the directory is empty (the board directory) or ends in a separator
/// or a drive's colon ("C:\ZR30\DISP\", "DISP/", "C:"); any other directory gets a "\" first,
/// so that "C:\ZR30\DISP" names VELDOR.BBS in DISP and never a DISPVELD.BBS beside it.
inline rt::Text path_in(std::string_view directory, std::string_view name) {
  const bool joins_directly = directory.empty() || directory.ends_with('\\') ||
                              directory.ends_with('/') || directory.ends_with(':');
  return rt::join_text(joins_directly ? rt::Text(directory) : rt::join_text(directory, "\\"), name);
}

/// The path of the usage screen in `directory`.
inline rt::Text display_path_in(const rt::Text& directory) {
  return path_in(directory.view(), kFileName);
}

}  // namespace display_path
