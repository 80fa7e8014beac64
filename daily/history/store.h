// The history of the nights: one SQLite file (KORANTIX.HIS in the board directory unless the
// job is told another), a row for each night the usage screen shows and a row for each node of
// it.  A night goes in, or out, in one transaction that is on the disk when it ends, so that
// the history changes exactly when the night program decides the screen did.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "daily/history/sqlite_db.h"
#include "daily/ledger.h"

namespace daily::history {

/// The history's name in the board directory, beside KORANTIX.CFG.
inline constexpr std::string_view kHistoryName = "KORANTIX.HIS";
/// The version of the tables below, kept in PRAGMA user_version.
inline constexpr int kSchemaVersion = 1;
/// How long a write waits for a reader to let go (a report running at that moment) before the
/// history counts as locked.
inline constexpr int kBusyMilliseconds = 2000;

/// The history of the board in `board_dir`, or the file `chosen` when one was given.
std::string history_path(std::string_view board_dir, const std::optional<std::string>& chosen);

class HistoryStore {
 public:
  /// `record`: the night's own use, which makes the file when it is missing and refuses one that
  /// another user owns.  `read`: the reports and the check, which refuse a missing file.  Both
  /// refuse a symbolic link, a file that is no SQLite database, a database of something else
  /// and one of a newer schema.  `look`: the dry run, which opens the file as the night would
  /// but only for reading, so that a file the night would refuse is refused then too.
  enum class Use { record, read, look };
  HistoryStore(std::string path, Use use);

  /// Records `night` unless its batch is there already; true when it was added.  One
  /// transaction, synced before it returns.
  bool add_night(const NightFigures& night);
  /// Removes the night of `batch` and its node rows; true when there was one.
  bool drop_night(std::string_view batch);
  bool has_night(std::string_view batch);

  Database& database() { return db_; }

 private:
  /// The schema version the file holds, after checking that it is this history's.
  int schema_version();
  // Runs `change` in one write transaction, taken at its start (IMMEDIATE) so that two writers
  // never both decide the same thing: committed when `change` returns true, rolled back when it
  // returns false or throws (the failure that stopped it is the one passed on).
  bool in_write_transaction(const std::string& what, const std::function<bool()>& change);
  Database db_;
};

/// Whether there is anything at `path` (a file, a link, anything): a night need not make a
/// history only to find no rows to drop.
bool history_exists(const std::string& path);

}  // namespace daily::history
