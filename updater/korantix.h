// The update run of KORANTIX: configuration, the activity-log scan of every node, and the
// display-file update; and the two short runs the daily job asks for beside it.
#pragma once

#include <string_view>

namespace korantix {

/// How a run goes.  A dry run reads the configuration and the logs as a run does and prints the
/// same progress, then the lines it would write into the usage screen instead of writing them:
/// it opens every file for reading only, creates none (a missing one reads as empty) and
/// changes nothing.
struct UpdateOptions {
  bool dry_run = false;
  /// The directory of the activity logs; empty for the current directory.  Joined with the
  /// log's name as the display directory is with VELDOR.BBS.
  std::string_view logs_directory;
  /// Where the receipt of the update goes (receipt.h), written and made durable just before
  /// the usage screen is changed; empty for none.  A dry run writes none.
  std::string_view receipt;
};

/// Line 110: opens the usage screen at `display_path` as file 4 for this run: locked for its
/// update (another run holding it ends this one, see rt::lock_for_update), its puts held back
/// for the final write, and an update that an earlier run left unfinished rolled back from its
/// journal (VELDOR.JNL beside it) before anything is read.  In a dry run it is opened for
/// reading only, not locked, and the rollback is made only in what its gets read, with a note
/// on standard error.  A rollback that fails raises its error (the journal stays).
void open_display_file(std::string_view display_path);

/// The program's procedure; ends with rt::end_program().
void korantix_run(const UpdateOptions& options = {});

/// Reads KORANTIX.CFG as a run does (lines 2 to 9, nothing created) and prints its node count
/// (line 12 refuses one below 1); ends with rt::end_program().
void node_count_run();

/// Settles the update whose receipt is `receipt`: reads KORANTIX.CFG, opens and locks
/// VELDOR.BBS as line 110 of a run does (a screen that a run left half written is put back
/// there first), reads its four lines and prints one line, "made", "not made" or "neither":
/// the screen shows the receipt's new lines, its old ones (or there is no whole receipt: the
/// screen was then never touched for it), or other lines.  Ends with rt::end_program().
void settle_run(std::string_view receipt);

}  // namespace korantix
