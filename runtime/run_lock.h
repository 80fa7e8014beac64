// One run at a time on a board.  The two programs work on the same files of the working
// directory (the board) and were made for a system that ran one program at a time; two runs
// there at once would add the same logs twice or change the configuration under each other.
#pragma once

namespace rt {

/// Takes the board for this run: an exclusive lock on the working directory, held until the
/// process ends however it ends, without waiting for it.  True when the run may go on: it holds
/// the lock, or the file system cannot lock and the run goes on without one.  False when
/// another run holds it: "Another run is under way in DIR; nothing was done." has then been
/// written to standard error and nothing else was touched.
[[nodiscard]] bool take_run_lock() noexcept;

}  // namespace rt
