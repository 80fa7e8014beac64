// The store: a night goes in once however often it is offered, comes out by its batch, and a
// file the history cannot take is refused with a line that names it and says why.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "daily/history/history_ledger.h"
#include "daily/history/store.h"
#include "history_fixture.h"

namespace {

using daily::history::HistoryError;
using daily::history::HistoryLedger;
using daily::history::HistoryStore;
using daily::history::Statement;
using history_test::count_of;
using history_test::night_of;
using history_test::run_sql;

// The dry run's lines into `out`, each with its line feed; or nowhere.
std::function<void(std::string_view)> to(std::ostringstream& out) {
  return [&out](std::string_view line) { out << line << '\n'; };
}
void ignore(std::string_view) {}

class Store : public ::testing::Test {
 protected:
  test_support::ScratchDirectory dir;
  std::string path = (dir / "KORANTIX.HIS").string();
};

TEST_F(Store, ANightIsAddedOnceByItsBatchAndDroppedByIt) {
  HistoryLedger ledger(path, ignore);
  const auto first = night_of("B1", "2026-12-28", {100, 10, 10}, 3, 2);
  ledger.night_on_screen(first);
  ledger.night_on_screen(first);  // the settle of a batch whose night is recorded already
  ledger.night_on_screen(night_of("B2", "2026-12-29", first.after, 3, 1));
  EXPECT_EQ(count_of(path, "SELECT count(*) FROM nights"), 2);
  EXPECT_EQ(count_of(path, "SELECT count(*) FROM node_nights"), 6);
  EXPECT_EQ(count_of(path, "SELECT sum(door_entries) FROM node_nights"), 12 + 6);
  EXPECT_EQ(count_of(path, "PRAGMA user_version"), daily::history::kSchemaVersion);

  ledger.night_not_on_screen("B1");
  ledger.night_not_on_screen("B1");
  ledger.night_not_on_screen("never there");
  EXPECT_EQ(count_of(path, "SELECT count(*) FROM nights"), 1);
  EXPECT_EQ(count_of(path, "SELECT count(*) FROM node_nights"), 3);
  HistoryStore store(path, HistoryStore::Use::read);
  EXPECT_FALSE(store.has_night("B1"));
  EXPECT_TRUE(store.has_night("B2"));
}

// An update whose receipt names no night (KORANTIX --receipt run by hand, a batch of a job that
// kept no history yet) is recorded once, by its figures, its entries on node 0.
TEST_F(Store, AnUpdateWithoutItsNightIsRecordedOnceByItsFigures) {
  daily::NightFigures update{"", "12-28-2026", "", "", {10, 5, 1}, {13, 7, 1}, {}};
  HistoryLedger ledger(path, ignore);
  ledger.night_on_screen(update);
  ledger.night_on_screen(update);
  EXPECT_EQ(count_of(path,
                     "SELECT count(*) FROM nights WHERE batch = 'receipt-10-5-1-13-7-1' "
                     "AND local_date = '2026-12-28'"),
            1);
  EXPECT_EQ(count_of(path,
                     "SELECT count(*) FROM node_nights WHERE node = 0 AND door_entries = 3 "
                     "AND uploads = 2 AND downloads = 0"),
            1);
}

TEST_F(Store, DroppingFromNoHistoryMakesNone) {
  HistoryLedger(path, ignore).night_not_on_screen("B1");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Store, TheDryRunShowsEveryRowItWouldAddAndWritesNothing) {
  std::ostringstream out;
  const auto night = night_of("B1", "2026-12-28", {0, 0, 0}, 2, 3);
  HistoryLedger(path, to(out)).would_add(night);
  EXPECT_EQ(out.str(), "korantix-daily: would add to " + path +
                           " the night B1 (12-28-2026), node by node:\n"
                           "  node 1: 3 door entries, 1 uploads, 1 downloads\n"
                           "  node 2: 6 door entries, 2 uploads, 2 downloads\n");
  EXPECT_FALSE(std::filesystem::exists(path));

  HistoryLedger(path, to(out)).night_on_screen(night);
  out.str("");
  HistoryLedger(path, to(out)).would_add(night);
  EXPECT_EQ(out.str(), "korantix-daily: " + path + " holds the night B1 already\n");
}

TEST_F(Store, TheDryRunRefusesWhatTheNightWould) {
  std::ofstream(path) << "no database";
  std::ostringstream out;
  EXPECT_THROW(
      HistoryLedger(path, to(out)).would_add(night_of("B1", "2026-12-28", {0, 0, 0}, 1, 1)),
      HistoryError);
  EXPECT_EQ(out.str(), "");
}

// A file the history refuses, made by `make` in the scratch directory: the message names the
// file and gives the reason, and the file is left as it was.
struct Refusal {
  const char* name;
  HistoryStore::Use use;
  std::function<void(const std::string& path)> make;
  const char* reason;
};

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const Refusal kRefusals[] = {
    {"NoDatabase", HistoryStore::Use::record,
     [](const std::string& p) { write_file(p, "not a database, a text someone left here\n"); },
     "file is not a database"},
    {"NoDatabaseToRead", HistoryStore::Use::read,
     [](const std::string& p) { write_file(p, std::string(4096, 'x')); }, "file is not a database"},
    {"NewerSchema", HistoryStore::Use::record,
     [](const std::string& p) { run_sql(p, "CREATE TABLE nights (x); PRAGMA user_version = 2;"); },
     "it has schema version 2, newer than this program's 1: use the korantix-daily that wrote "
     "it"},
    {"AnotherDatabase", HistoryStore::Use::record,
     [](const std::string& p) { run_sql(p, "CREATE TABLE addresses (name TEXT);"); },
     "it is a SQLite database of something else"},
    {"SymbolicLink", HistoryStore::Use::record,
     [](const std::string& p) {
       run_sql(p + ".real", "SELECT 1");
       ASSERT_EQ(::symlink((p + ".real").c_str(), p.c_str()), 0);
     },
     "it is a symbolic link: name the file itself with --history"},
    {"SymbolicLinkToRead", HistoryStore::Use::read,
     [](const std::string& p) { ASSERT_EQ(::symlink("/nonexistent/elsewhere", p.c_str()), 0); },
     "it is a symbolic link"},
    {"Directory", HistoryStore::Use::record, [](const std::string& p) { ::mkdir(p.c_str(), 0755); },
     "it is no regular file"},
    {"MissingToRead", HistoryStore::Use::read, [](const std::string&) {},
     "there is no history there: the daily job makes it on its first night"},
    {"EmptyToRead", HistoryStore::Use::read, [](const std::string& p) { write_file(p, ""); },
     "it holds no night yet"},
};

class Refused : public Store, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, WithTheFileAndTheReason) {
  GetParam().make(path);
  std::string message;
  try {
    HistoryStore store(path, GetParam().use);
    store.add_night(night_of("B1", "2026-12-28", {0, 0, 0}, 1, 1));
    FAIL() << "opened";
  } catch (const HistoryError& e) {
    message = e.what();
  }
  EXPECT_EQ(message.rfind("history " + path + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
}

std::string case_name(const ::testing::TestParamInfo<Refusal>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Files, Refused, ::testing::ValuesIn(kRefusals), case_name);

TEST_F(Store, AHistoryOfAnotherUserIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  run_sql(path, "SELECT 1");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  try {
    HistoryStore store(path, HistoryStore::Use::record);
    FAIL() << "opened";
  } catch (const HistoryError& e) {
    EXPECT_STREQ(e.what(), ("history " + path +
                            ": it belongs to another user (uid 65534): the daily job writes only "
                            "a history of the user it runs as")
                               .c_str());
  }
  // Reading it is another matter: a report may read any history its user can read.
  EXPECT_NO_THROW(run_sql(path, "SELECT 1"));
}

// A report holding the history open for reading: the night's write waits the busy timeout,
// then gives up with SQLite's word for it, and nothing of the night is in the file.
TEST_F(Store, AHistoryHeldByAReaderIsLockedAndTheNightIsNotThere) {
  HistoryLedger(path, ignore).night_on_screen(night_of("B1", "2026-12-28", {0, 0, 0}, 1, 1));
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM nights;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::string message;
  try {
    HistoryLedger(path, ignore).night_on_screen(night_of("B2", "2026-12-29", {1, 1, 1}, 1, 1));
  } catch (const HistoryError& e) {
    message = e.what();
  }
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(message, "history " + path + ": cannot record the night B2: database is locked");
  EXPECT_EQ(count_of(path, "SELECT count(*) FROM nights"), 1);
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

// The file gets no bigger than its pages allow (the disk full, as SQLite sees it): the
// transaction rolls back whole, the line says so, and a later night with room adds it.
TEST_F(Store, AFullHistoryAddsNothingOfTheNightUntilThereIsRoom) {
  HistoryLedger(path, ignore).night_on_screen(night_of("B1", "2026-12-28", {0, 0, 0}, 1, 1));
  const auto pages = count_of(path, "PRAGMA page_count");
  const auto big = night_of("B2", "2026-12-29", {1, 1, 1}, 2000, 1);
  std::string message;
  {
    HistoryStore store(path, HistoryStore::Use::record);
    const std::string cap = "PRAGMA max_page_count = " + std::to_string(pages);
    sqlite3_exec(store.database().handle(), cap.c_str(), nullptr, nullptr, nullptr);
    try {
      store.add_night(big);
    } catch (const HistoryError& e) {
      message = e.what();
    }
  }
  EXPECT_EQ(message, "history " + path + ": cannot record the night B2: database or disk is full");
  EXPECT_EQ(count_of(path, "SELECT count(*) FROM nights"), 1);
  EXPECT_EQ(count_of(path, "SELECT count(*) FROM node_nights"), 1);
  HistoryLedger(path, ignore).night_on_screen(big);
  EXPECT_EQ(count_of(path, "SELECT count(*) FROM node_nights"), 2001);
}

}  // namespace

namespace {

// A transaction cut short where it had written into the file already (its cache too small to
// hold the new pages) leaves its journal hot, as a power cut does: the next report rolls it back
// and reads the history as it was, and so does the next night.
TEST_F(Store, WhatACutShortTransactionLeftIsRolledBackByTheNextReader) {
  HistoryLedger(path, ignore).night_on_screen(night_of("B1", "2026-12-28", {0, 0, 0}, 3, 1));
  const pid_t child = ::fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA cache_size = 1; BEGIN; "
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                 "INSERT INTO node_nights SELECT 1, 100 + i, i, i, i FROM n;",
                 nullptr, nullptr, nullptr);
    ::_exit(0);  // no commit, no rollback: the journal stays as the process left it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(std::filesystem::exists(path + "-journal"));
  {
    HistoryStore store(path, HistoryStore::Use::read);
    Statement rows(store.database(), "SELECT count(*) FROM node_nights");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.integer(0), 3);
  }
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

}  // namespace
