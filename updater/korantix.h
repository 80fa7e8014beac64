// KORANTIX, the usage-screen updater: its update run (configuration, the activity-log scan of
// every node, the display-file update), and the two short runs the daily job asks for beside it.
#pragma once

#include <string_view>

#include "runtime/files/recfile.h"
#include "runtime/frame/frame_state.h"

namespace korantix {

/// The module name that KORANTIX's fatal reports print: VELDOR and two spaces.
inline constexpr std::string_view kModuleName = "VELDOR  ";
static_assert(kModuleName.size() == rt::kModuleNameLength);

/// How an update run goes.
struct UpdateOptions {
  /// What the run's files are opened for.  A dry run (rt::FileMode::change_nothing) reads the
  /// configuration and the logs as a run does and prints the same progress, then the lines the
  /// run would write into the usage screen instead of writing them: every file is opened for
  /// reading only, none is created (a missing one reads as empty) or locked, nothing changes.
  rt::FileMode files = rt::FileMode::update;
  /// The directory of the activity logs; empty for the current directory.  Joined with the
  /// log's name as the display directory is with VELDOR.BBS.
  std::string_view logs_directory;
  /// Where the receipt of the update goes (receipt.h), written and made durable just before
  /// the usage screen is changed; empty for none.
  std::string_view receipt;
  /// Line 215's closing line, which says what the run did.
  std::string_view closing_line = "VELDOR.BBS updated....All done";
};

/// The options of a dry run of `options`: its files change nothing, it writes no receipt, and
/// it closes with "Dry run....All done".
constexpr UpdateOptions dry_run_of(UpdateOptions options) {
  options.files = rt::FileMode::change_nothing;
  options.receipt = {};
  options.closing_line = "Dry run....All done";
  return options;
}

/// The update run, lines 1 to 220; ends with rt::end_program().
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
