// The update run of KORANTIX: configuration, the activity-log scan of every node, and the
// display-file update.
#pragma once

namespace korantix {

/// The program's procedure; ends with rt::end_program().
void update_run();

}  // namespace korantix
