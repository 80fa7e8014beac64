// One run at a time on a board, and on a display file.  The two programs work on the same files
// of the working directory (the board) and were made for a system that ran one program at a
// time; two runs there at once would add the same logs twice or change the configuration under
// each other.  Two boards may also share one display directory: their updates of the one
// display file must not overlap, or one run's figures are lost.
#pragma once

#include <string>
#include <string_view>

namespace rt {

/// Takes the board for this run: an exclusive lock on the working directory, held until the
/// process ends however it ends, without waiting for it.  True when the run may go on: it holds
/// the lock, or no lock can be had (the directory cannot be opened, its file system cannot
/// lock), and then "No lock can be had on DIR; the run goes on without it." has been written
/// to standard error.  False when another run holds it: "Another run is under way in DIR;
/// nothing was done." has then been written to standard error and nothing else was touched.
[[nodiscard]] bool take_run_lock() noexcept;

/// Writes "Another run is under way in WHERE; nothing was done." to standard error, without
/// asking for memory.
void report_other_run(std::string_view where) noexcept;

/// "No lock can be had on WHERE; the run goes on without it."
std::string no_lock_note(std::string_view where);

}  // namespace rt
