#include "daily/history/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace daily::history {
namespace {

// Rollback journal, deleted at each commit, and the directory synced after the deletion
// (synchronous EXTRA): the journal is written and synced before the file is changed, the file is
// synced before the journal goes, and the journal's removal is on the disk before the commit
// returns, so that a committed night stays after a power cut and a cut-short one rolls back
// when the file is next opened.  No write-ahead log: its shared-memory index would be one more
// side file that every reader must be able to write.
constexpr const char* kConnectionSettings =
    "PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA; PRAGMA foreign_keys = OFF;";

constexpr const char* kSchema = R"sql(
CREATE TABLE nights (
  night INTEGER PRIMARY KEY,
  batch TEXT NOT NULL UNIQUE,
  screen_date TEXT NOT NULL,
  local_time TEXT NOT NULL,
  local_date TEXT NOT NULL,
  utc TEXT NOT NULL,
  door_entries_before INTEGER NOT NULL,
  uploads_before INTEGER NOT NULL,
  downloads_before INTEGER NOT NULL,
  door_entries_after INTEGER NOT NULL,
  uploads_after INTEGER NOT NULL,
  downloads_after INTEGER NOT NULL
);
CREATE INDEX nights_by_time ON nights (utc, night);
CREATE TABLE node_nights (
  night INTEGER NOT NULL REFERENCES nights (night),
  node INTEGER NOT NULL,
  door_entries INTEGER NOT NULL,
  uploads INTEGER NOT NULL,
  downloads INTEGER NOT NULL,
  PRIMARY KEY (night, node)
) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

[[noreturn]] void refuse(const std::string& path, std::string_view what, std::string_view why) {
  throw HistoryError(history_message(path, what, why));
}

// What lstat finds at `path` is refused before SQLite opens it: a symbolic link (which the open
// would also refuse, with a less telling message), anything but a plain file, and for the
// night's writes a file of another user, which the job would otherwise change with that file's
// rights on the owner's behalf.
void check_before_open(const std::string& path, HistoryStore::Use use) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT && use != HistoryStore::Use::read) return;
    if (errno == ENOENT)
      refuse(path, "there is no history there",
             "the daily job makes it on its first night; name another with --history");
    refuse(path, "cannot open it", std::strerror(errno));
  }
  if (S_ISLNK(st.st_mode))
    refuse(path, "it is a symbolic link", "name the file itself with --history");
  if (!S_ISREG(st.st_mode)) refuse(path, "it is no regular file", "");
  if (use != HistoryStore::Use::read && st.st_uid != ::geteuid())
    refuse(path, "it belongs to another user (uid " + std::to_string(st.st_uid) + ")",
           "the daily job writes only a history of the user it runs as");
}

// The night's local date as YYYY-MM-DD, from its local time as the screen writes dates
// ("MM-DD-YYYY HH:MM:SS"): the form in which dates sort and months group.
std::string local_date_of(const NightFigures& night) {
  const std::string& t = night.local_time;
  auto digits = [&](std::size_t from, std::size_t count) {
    if (t.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  if (digits(0, 2) && t[2] == '-' && digits(3, 2) && t[5] == '-' && digits(6, 4))
    return t.substr(6, 4) + "-" + t.substr(0, 2) + "-" + t.substr(3, 2);
  return {};
}

}  // namespace

std::string history_path(std::string_view board_dir, const std::optional<std::string>& chosen) {
  if (chosen) return *chosen;
  std::string path(board_dir.empty() ? "." : board_dir);
  if (path.back() != '/') path += '/';
  return path.append(kHistoryName);
}

bool history_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// A report opens the history for writing where its user may write it, although it writes
// nothing: a read-only connection cannot roll back what a power cut left in the journal, and
// would refuse the history until the next night.  The dry run writes nothing at all.
static Database open_checked(const std::string& path, HistoryStore::Use use) {
  check_before_open(path, use);
  Database::Access access = Database::Access::read_write_create;
  if (use == HistoryStore::Use::look) access = Database::Access::read_only;
  if (use == HistoryStore::Use::read)
    access = ::access(path.c_str(), W_OK) == 0 ? Database::Access::read_write
                                               : Database::Access::read_only;
  return Database(path, access, kBusyMilliseconds);
}

HistoryStore::HistoryStore(std::string path, Use use) : db_(open_checked(path, use)) {
  db_.execute(kConnectionSettings, "cannot read it");
  // Reading the version is the first read of the file: a file that is no database fails here.
  const int version = schema_version();
  if (use == Use::read && version == 0)
    refuse(db_.path(), "it holds no night yet", "the daily job records one each good night");
}

int HistoryStore::schema_version() {
  Statement version(db_, "PRAGMA user_version", "cannot read it");
  version.step();
  const auto found = version.integer(0);
  if (found > kSchemaVersion)
    refuse(db_.path(),
           "it has schema version " + std::to_string(found) + ", newer than this program's " +
               std::to_string(kSchemaVersion),
           "use the korantix-daily that wrote it");
  if (found == 0) {
    Statement tables(db_, "SELECT count(*) FROM sqlite_schema", "cannot read it");
    tables.step();
    if (tables.integer(0) != 0)
      refuse(db_.path(), "it is a SQLite database of something else",
             "name another file with --history");
  }
  return static_cast<int>(found);
}

bool HistoryStore::has_night(std::string_view batch) {
  if (schema_version() == 0) return false;
  Statement find(db_, "SELECT 1 FROM nights WHERE batch = ?1", "cannot read it");
  return find.bind(1, batch).step();
}

bool HistoryStore::add_night(const NightFigures& night) {
  const std::string what = "cannot record the night " + night.batch;
  const std::string local_date = local_date_of(night);
  if (local_date.empty())
    refuse(db_.path(), what,
           "its local time \"" + night.local_time + "\" holds no MM-DD-YYYY date");
  return in_write_transaction(what, [&] {
    if (schema_version() == 0) db_.execute(kSchema, what);
    Statement find(db_, "SELECT 1 FROM nights WHERE batch = ?1", what);
    const bool there = find.bind(1, night.batch).step();
    find.reset();
    if (there) return false;
    Statement add(db_,
                  "INSERT INTO nights (batch, screen_date, local_time, local_date, utc, "
                  "door_entries_before, uploads_before, downloads_before, door_entries_after, "
                  "uploads_after, downloads_after) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                  what);
    add.bind(1, night.batch).bind(2, night.screen_date).bind(3, night.local_time);
    add.bind(4, local_date).bind(5, night.utc);
    for (int i = 0; i < 3; ++i) {
      add.bind(6 + i, night.before[static_cast<std::size_t>(i)]);
      add.bind(9 + i, night.after[static_cast<std::size_t>(i)]);
    }
    add.run();
    const auto id = sqlite3_last_insert_rowid(db_.handle());
    Statement node(db_,
                   "INSERT INTO node_nights (night, node, door_entries, uploads, downloads) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   what);
    for (const NodeFigures& n : night.nodes) {
      node.reset();
      node.bind(1, id).bind(2, std::int64_t{n.node}).bind(3, n.door_entries);
      node.bind(4, n.uploads).bind(5, n.downloads).run();
    }
    return true;
  });
}

bool HistoryStore::drop_night(std::string_view batch) {
  const std::string what = "cannot remove the night " + std::string(batch);
  return in_write_transaction(what, [&] {
    if (schema_version() == 0) return false;
    Statement find(db_, "SELECT night FROM nights WHERE batch = ?1", what);
    if (!find.bind(1, batch).step()) return false;
    const auto id = find.integer(0);
    find.reset();
    Statement(db_, "DELETE FROM node_nights WHERE night = ?1", what).bind(1, id).run();
    Statement(db_, "DELETE FROM nights WHERE night = ?1", what).bind(1, id).run();
    return true;
  });
}

bool HistoryStore::in_write_transaction(const std::string& what,
                                        const std::function<bool()>& change) {
  db_.execute("BEGIN IMMEDIATE", what);
  try {
    if (!change()) {
      db_.execute("ROLLBACK", what);
      return false;
    }
    db_.execute("COMMIT", what);
  } catch (...) {
    // A failed COMMIT leaves the transaction open; what it wrote goes with the rollback, and
    // the failure that stopped it is the one reported.
    if (!sqlite3_get_autocommit(db_.handle()))
      sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return true;
}

}  // namespace daily::history
