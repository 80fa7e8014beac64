// Notes for the operator: one line each on standard error about something a run did in a way
// other than the usual, which did not stop it (a file it could not lock, a close that failed
// after the update was already safe).  They are written when the program ends, after the
// terminal has been put back, so that they never land in the middle of the screen's output.
#pragma once

#include <string>

namespace rt {

/// Keeps `line` (without its line end) for the end of the run.
void add_note(std::string line);

/// Writes every note kept, each with a line end, and forgets them.
void write_notes() noexcept;

}  // namespace rt
