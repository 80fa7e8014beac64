// PLOVANTE's word on the display directory just entered: one note on standard error, at the end
// of the run, when the next KORANTIX could not use it as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plovante {

/// The note on the display directory `entered` (the answer as it was taken), or nothing when
/// KORANTIX will find a VELDOR.BBS there.  The first that applies of: control characters in
/// what KORANTIX reads of it, a directory too long for the record's field, a directory that
/// does not exist, one without VELDOR.BBS, and VELDOR.BBS there but not to be opened.  The
/// lookup goes the way KORANTIX's open of the usage screen goes (the same name rules and the
/// same display path), but for reading only: it creates, locks and writes nothing, and a
/// failure of it becomes the note, never a run-time error.
std::optional<std::string> display_directory_note(std::string_view entered);

/// Keeps the note on `entered`, if there is one, for the end of the run; never fails the run.
void note_display_directory(std::string_view entered) noexcept;

}  // namespace plovante
