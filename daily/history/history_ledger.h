// The night's ledger kept in the history file: each night the screen shows is added there (once
// per batch), and a night the screen turned out not to show is taken out again.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "daily/ledger.h"

namespace daily::history {

class HistoryLedger : public Ledger {
 public:
  /// `path`: the history file; `say`: where the dry run shows the rows it would add, a line at
  /// a time (without its line feed).
  HistoryLedger(std::string path, std::function<void(std::string_view)> say);
  /// Refuses, before the night touches the board, a history the night could not write (no
  /// database, a newer schema, a link, another user's): so that such a file costs a night
  /// nothing.  A missing one is made by the first night.  For the dry run it opens the file for
  /// reading only.
  void check_usable(bool dry_run);
  void night_on_screen(const NightFigures& night) override;
  void night_not_on_screen(const std::string& batch) override;
  void would_add(const NightFigures& night) override;

 private:
  std::string path_;
  std::function<void(std::string_view)> say_;
};

}  // namespace daily::history
