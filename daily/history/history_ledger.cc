#include "daily/history/history_ledger.h"

#include <utility>

#include "daily/history/store.h"

namespace daily::history {

HistoryLedger::HistoryLedger(std::string path, std::ostream& dry_run_out)
    : path_(std::move(path)), dry_run_out_(dry_run_out) {}

void HistoryLedger::night_on_screen(const NightFigures& night) {
  HistoryStore(path_, HistoryStore::Use::record).add_night(night);
}

void HistoryLedger::night_not_on_screen(const std::string& batch) {
  // Without a history there is nothing to take out, and none is made for it.
  if (!history_exists(path_)) return;
  HistoryStore(path_, HistoryStore::Use::record).drop_night(batch);
}

void HistoryLedger::would_add(const NightFigures& night) {
  // The history is looked at as the night would open it, so that the dry run refuses what the
  // night would; a missing one would be made.
  if (history_exists(path_) &&
      HistoryStore(path_, HistoryStore::Use::look).has_night(night.batch)) {
    dry_run_out_ << "korantix-daily: " << path_ << " holds the night " << night.batch
                 << " already\n";
    return;
  }
  dry_run_out_ << "korantix-daily: would add to " << path_ << " the night " << night.batch << " ("
               << night.screen_date << "), node by node:\n";
  for (const NodeFigures& n : night.nodes)
    dry_run_out_ << "  node " << n.node << ": " << n.door_entries << " door entries, " << n.uploads
                 << " uploads, " << n.downloads << " downloads\n";
}

}  // namespace daily::history
