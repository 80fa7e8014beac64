// Where KORANTIX finds the usage screen: VELDOR.BBS in the display directory of KORANTIX.CFG.
// KORANTIX opens it there, and PLOVANTE looks it up there once the directory is entered, so the
// rule that joins the two is written here once, for both.
#pragma once

#include <string_view>

#include "runtime/values/text.h"
#include "runtime/values/text_ops.h"

namespace display_path {

inline constexpr std::string_view kFileName = "VELDOR.BBS";

/// The path of the usage screen in `directory`.  The file name follows the directory directly
/// when the directory is empty (the board directory) or ends in a separator or a drive's colon
/// ("C:\ZR30\DISP\", "DISP/", "C:"); any other directory gets a "\" first, so that
/// "C:\ZR30\DISP" names VELDOR.BBS in DISP and never a DISPVELD.BBS beside it.
inline rt::Text display_path_in(const rt::Text& directory) {
  const std::string_view d = directory.view();
  const bool joins_directly =
      d.empty() || d.ends_with('\\') || d.ends_with('/') || d.ends_with(':');
  return rt::join_text(joins_directly ? directory : rt::join_text(directory, "\\"), kFileName);
}

}  // namespace display_path
