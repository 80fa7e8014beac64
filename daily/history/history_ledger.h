// The night's ledger kept in the history file: each night the screen shows is added there (once
// per batch), and a night the screen turned out not to show is taken out again.
#pragma once

#include <ostream>
#include <string>

#include "daily/ledger.h"

namespace daily::history {

class HistoryLedger : public Ledger {
 public:
  /// `path`: the history file; `dry_run_out`: where the dry run shows the rows it would add.
  HistoryLedger(std::string path, std::ostream& dry_run_out);
  void night_on_screen(const NightFigures& night) override;
  void night_not_on_screen(const std::string& batch) override;
  void would_add(const NightFigures& night) override;

 private:
  std::string path_;
  std::ostream& dry_run_out_;
};

}  // namespace daily::history
