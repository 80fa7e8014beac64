// KORANTIX, the usage-screen updater: its update run (configuration, the activity-log scan of
// every node, the display-file update), and the two short procedures the daily job runs beside
// it in its own process: the node count, and the settling of an update against its receipt.
#pragma once

#include <string_view>

#include "runtime/files/recfile.h"
#include "runtime/frame/frame_state.h"
#include "updater/receipt.h"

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
  /// The nodes whose logs are counted, 1 to this; 0 for KORANTIX.CFG's node count.  A batch of
  /// logs taken aside is counted with the count it was taken with, whatever the configuration
  /// says by then.
  int node_count = 0;
  /// The night the update belongs to, written into the receipt (receipt::Receipt).
  std::string_view batch, local_time, utc;
  /// When not null, receives the update's lines and each node's counts, as the receipt holds
  /// them (also without a receipt file, and in a dry run).
  receipt::Receipt* report = nullptr;
  /// Whether the logs of the logs' directory above the node count are looked for, to note each
  /// one; a directory known to hold the logs of nodes 1 to the count alone has none to note.
  bool look_for_logs_above = true;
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

/// Reads KORANTIX.CFG as a run does (lines 2 to 9, nothing created or written) and gives its
/// node count in `count` (line 12 refuses one below 1, or above 255); with `note_logs_above_it`
/// the logs of the current directory above the count are noted as a run notes them.  The run
/// goes on after it (rt::between_lines, then korantix_run, say).
void read_node_count(int& count, bool note_logs_above_it = false);

/// read_node_count as a procedure of its own: ends with rt::end_program().
void node_count_run(int& count, bool note_logs_above_it = false);

/// Settles the update that `written` describes (nullptr: no receipt was made, so the screen was
/// never touched for it): reads KORANTIX.CFG, opens and locks VELDOR.BBS as line 110 of a run
/// does (a screen that a run left half written is put back from its journal there first), reads
/// its four lines and tells in `outcome` what they show.  A mixed screen (each line the
/// receipt's old or its new one) is finished from the receipt: its new lines are written as
/// line 210 writes them, and the outcome stays `mixed` to say so.  Ends with
/// rt::end_program().
void settle_run(const receipt::Receipt* written, receipt::Outcome& outcome);

}  // namespace korantix
