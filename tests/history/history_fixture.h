// A history on a scratch directory for the tests of the store, the check and the reports, and
// the nights they put into it.
#pragma once

#include <sqlite3.h>

#include <string>

#include "daily/history/store.h"
#include "support/scratch_directory.h"

namespace history_test {

/// A night of `nodes` nodes dated `iso_date` (YYYY-MM-DD), whose node n holds n times `door`
/// door entries, n uploads and n downloads; the figures before are `before`.  Its local time
/// is in the night's form, the date as the screen writes it.
inline daily::NightFigures night_of(const std::string& batch, const std::string& iso_date,
                                    std::array<std::int64_t, 3> before, int nodes,
                                    std::int64_t door) {
  const std::string screen_date =
      iso_date.substr(5, 2) + "-" + iso_date.substr(8, 2) + "-" + iso_date.substr(0, 4);
  daily::NightFigures night{
      batch, screen_date, screen_date + " 04:00:00", iso_date + "T03:00:00Z", before, before, {}};
  for (int n = 1; n <= nodes; ++n) {
    night.nodes.push_back({n, n * door, n, n});
    night.after[0] += n * door;
    night.after[1] += n;
    night.after[2] += n;
  }
  return night;
}

/// Runs `sql` on the file at `path` with a connection of the test's own, as a person with the
/// sqlite3 shell would.
inline void run_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  std::string why = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + why);
}

inline std::int64_t count_of(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

}  // namespace history_test
