/*
 * Opens one SQLite connection and runs statements on it, sending the failures it checks for
 * through fail(), which adds SQLite's message. A Statement keeps a reference to its Database, so
 * the Database must outlive it. Parameters are bound before the first step(), and columns are read
 * while the last step() returned true.
 */
#include "daily/history/sqlite_db.h"

#include <utility>

namespace daily::history {

std::string history_message(std::string_view path, std::string_view what, std::string_view why) {
  std::string line = "history ";
  line.append(path).append(": ").append(what);
  // An empty `why` leaves no dangling colon: path "a" and what "b" give "history a: b".
  if (!why.empty()) line.append(": ").append(why);
  return line;
}

Database::Database(std::string path, Access access, int busy_ms) : path_(std::move(path)) {
  const int flags = access == Access::read_only    ? SQLITE_OPEN_READONLY
                    : access == Access::read_write ? SQLITE_OPEN_READWRITE
                                                   : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // No shared cache and no URI names: the path is a file name and nothing else.
  const int rc = sqlite3_open_v2(path_.c_str(), &db_,
                                 flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE, nullptr);
  // A failed open can still leave a handle, and a throwing constructor never reaches the
  // destructor, so it is closed here. The message is copied first, since its text belongs to the
  // connection.
  if (rc != SQLITE_OK) {
    const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw HistoryError(history_message(path_, "cannot open it", why));
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busy_ms);
}

Database::~Database() { sqlite3_close(db_); }

void Database::execute(const char* sql, std::string_view what) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(what);
}

void Database::fail(std::string_view what) const {
  throw HistoryError(history_message(path_, what, sqlite3_errmsg(db_)));
}

Statement::Statement(Database& db, std::string_view sql, std::string what)
    : db_(db), what_(std::move(what)) {
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &statement_,
                         nullptr) != SQLITE_OK)
    db_.fail(what_);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) db_.fail(what_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT has SQLite copy the bytes, so `value` may end before the statement runs.
  if (sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    db_.fail(what_);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.fail(what_);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(statement_);
  // Bindings survive sqlite3_reset; cleared, a parameter not bound again is NULL instead of the
  // last run's value.
  sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_, column);
  // A NULL column reads as an empty string, the same as empty text.
  if (bytes == nullptr) return {};
  return {reinterpret_cast<const char*>(bytes),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

}  // namespace daily::history
