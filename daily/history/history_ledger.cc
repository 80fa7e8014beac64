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

namespace {

// A receipt without the night it belongs to (written by KORANTIX --receipt outside the job, or
// by a job that kept no history yet) still tells the screen's figures before and after: the
// update is recorded under an identity made of them, so that settling it again finds it, dated
// by the screen's date, with its entries as one row of node 0 (the nodes not told apart).
NightFigures with_identity(const NightFigures& night) {
  if (!night.batch.empty()) return night;
  NightFigures named = night;
  named.batch = "receipt";
  for (const auto* figures : {&night.before, &night.after})
    for (std::int64_t figure : *figures) named.batch.append("-").append(std::to_string(figure));
  if (named.local_time.empty())
    named.local_time = std::string(night.screen_date).append(" 00:00:00");
  if (named.nodes.empty())
    named.nodes.push_back({0, night.after[0] - night.before[0], night.after[1] - night.before[1],
                           night.after[2] - night.before[2]});
  return named;
}

}  // namespace

void HistoryLedger::night_on_screen(const NightFigures& night) {
  HistoryStore(path_, HistoryStore::Use::record).add_night(with_identity(night));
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
