// The update run of KORANTIX: configuration, the activity-log scan of every node, and the
// display-file update.
#pragma once

#include <string_view>

namespace korantix {

/// How a run goes.  A dry run reads the configuration and the logs as a run does and prints the
/// same progress, then the lines it would write into the usage screen instead of writing them:
/// it opens every file for reading only, creates none (a missing one reads as empty) and
/// changes nothing.
struct UpdateOptions {
  bool dry_run = false;
};

/// Line 110: opens the usage screen at `display_path` as file 4 for this run: locked for its
/// update (another run holding it ends this one, see rt::lock_for_update), its puts held back
/// for the final write, and an update that an earlier run left unfinished rolled back from its
/// journal (VELDOR.JNL beside it) before anything is read.  In a dry run it is opened for
/// reading only, not locked, and the rollback is made only in what its gets read, with a note
/// on standard error.  A rollback that fails raises its error (the journal stays).
void open_display_file(std::string_view display_path);

/// The program's procedure; ends with rt::end_program().
void update_run(const UpdateOptions& options = {});

}  // namespace korantix
