// A thin hold on one SQLite database file: the connection, prepared statements with bound
// parameters, and every failure turned into a HistoryError that names the file and carries
// SQLite's message.  Outside values only ever reach a statement as bound parameters.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "daily/history/history_error.h"

namespace daily::history {

class Database;

/// A prepared statement of a Database; reset before each run of it.
class Statement {
 public:
  /// `what` says in the message of a failure what the statement was for ("cannot record the
  /// night ...").
  Statement(Database& db, std::string_view sql, std::string what = "cannot read it");
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view value);
  /// One step: true while it yields a row, false when it is done.
  bool step();
  /// Runs it to its end, for statements that yield no row.
  void run();
  void reset();
  std::int64_t integer(int column) const;
  std::string text(int column) const;

 private:
  Database& db_;
  std::string what_;
  sqlite3_stmt* statement_ = nullptr;
};

class Database {
 public:
  /// `read_write`: an existing file, written only where SQLite must (to roll back a transaction
  /// that a power cut left in its journal).
  enum class Access { read_only, read_write, read_write_create };
  /// Opens `path` without following a symbolic link in its last component, with a busy timeout
  /// of `busy_ms` milliseconds.
  Database(std::string path, Access access, int busy_ms);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  /// Runs statements that take no parameter (the schema, the pragmas, BEGIN and COMMIT).
  void execute(const char* sql, std::string_view what);
  const std::string& path() const { return path_; }
  sqlite3* handle() { return db_; }
  /// Raises the failure `what` with SQLite's last message for this connection.
  [[noreturn]] void fail(std::string_view what) const;

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

/// The message of a failure about the history file `path`: what failed, then why.
std::string history_message(std::string_view path, std::string_view what, std::string_view why);

}  // namespace daily::history
