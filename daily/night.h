// One night of the daily job on the board in the working directory, every step through the
// file layer and the updater's procedure in this process:
//
//   1. A batch left behind is settled: KORANTIX.DON (counted, marked done) is deleted;
//      KORANTIX.BAT is held against its receipt and the screen: counted (made) -> marked done
//      and deleted; not counted -> counted; the screen mixed between the receipt's old and new
//      lines (a cut between the screen's writes whose journal is gone) -> finished from the
//      receipt, then as made; neither -> kept, status 1.
//   2. The logs of nodes 1 to the node count are taken aside into KORANTIX.BAT (renamed), the
//      batch directory and the board directory synced.
//   3. The batch is counted, once no process has one of its logs open for writing any more (a
//      node that opened its log just before the rename writes into the batch; waited for up to
//      10 s in all, else status 1 with the batch kept for the next night), with the count it was
//      taken with, its receipt made whole aside before the screen changes; then marked done
//      (renamed KORANTIX.DON, the board directory synced) and deleted.
//
// The board lock is held from the first look at KORANTIX.CFG to the deletion.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "daily/ledger.h"

namespace daily {

struct NightOptions {
  bool dry_run = false;
  bool quiet = false;
  /// The board directory as the command line named it, for the lines.
  std::string board;
  /// The name of the board directory's owner, and whether the night runs as that user: the
  /// advice of a refusal names the user it must run as.  The name is asked for only by a line
  /// that names it: finding a user's name reads the system's user database, which a night that
  /// goes well never needs.
  std::function<std::string()> owner;
  bool as_owner = true;
  /// The night runs as a systemd service: a read-only file system may be its sandbox's doing,
  /// and the line then says where to widen it.
  bool under_systemd = false;
  /// The night's identity and its times (ledger.h), written into the receipt.
  std::string batch, local_time, utc;
  /// Takes the board for the night (rt::take_run_lock, which tells the operator why not when
  /// it cannot): false stops the night before it has looked at anything.
  std::function<bool()> take_board;
  /// Waits `milliseconds` while a node still writes a log of the batch; a real pause unless a
  /// test puts its own here.
  std::function<void(int milliseconds)> pause;
};

/// Where the night's lines go: standard output (false when it could not be written) and
/// standard error.
class NightOutput {
 public:
  virtual ~NightOutput() = default;
  virtual bool out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

/// The night, with the board directory as the working directory; its exit status.  A failure
/// has written one line beginning "korantix-daily: " (after the updater's own output, when its
/// procedure failed) to standard error.
int run_night(const NightOptions& options, Ledger& ledger, NightOutput& output);

}  // namespace daily
