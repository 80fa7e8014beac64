// The update run of KORANTIX: configuration, the activity-log scan of every node, and the
// display-file update.
#pragma once

namespace korantix {

/// How a run goes.  A dry run reads the configuration and the logs as a run does and prints the
/// same progress, then the lines it would write into the usage screen instead of writing them:
/// it opens every file for reading only, creates none (a missing one reads as empty) and
/// changes nothing.
struct UpdateOptions {
  bool dry_run = false;
};

/// The program's procedure; ends with rt::end_program().
void update_run(const UpdateOptions& options = {});

}  // namespace korantix
