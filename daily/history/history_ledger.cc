#include "daily/history/history_ledger.h"

#include <utility>

#include "daily/history/store.h"

namespace daily::history {

HistoryLedger::HistoryLedger(std::string path, std::function<void(std::string_view)> say)
    : path_(std::move(path)), say_(std::move(say)) {}

void HistoryLedger::check_usable(bool dry_run) {
  if (!history_exists(path_)) return;
  // Opened as the night opens it, which also rolls back a transaction a power cut left.
  HistoryStore(path_, dry_run ? HistoryStore::Use::look : HistoryStore::Use::record);
}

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
    say_("korantix-daily: " + path_ + " holds the night " + night.batch + " already");
    return;
  }
  say_("korantix-daily: would add to " + path_ + " the night " + night.batch + " (" +
       night.screen_date + "), node by node:");
  for (const NodeFigures& n : night.nodes)
    say_("  node " + std::to_string(n.node) + ": " + std::to_string(n.door_entries) +
         " door entries, " + std::to_string(n.uploads) + " uploads, " +
         std::to_string(n.downloads) + " downloads");
}

}  // namespace daily::history
