/* The yardstick of a night: what the daily job does on a board with nothing left behind, written
 * as a plain C program with stdio and the C library linked dynamically, and with only the syncs
 * that counting every entry exactly once needs.  The daily-job benchmark (bench/daily.sh) times
 * korantix-daily against it and against a bare KORANTIX run on the same board; it leaves the
 * same usage screen and the same board as the job.
 *
 *   night [-n]   in the board directory: takes the board's lock, reads KORANTIX.CFG, makes
 *                KORANTIX.BAT and renames the logs of nodes 1 to the node count into it, counts
 *                them record by record as KORANTIX does (bench/line_scan.h, the scan's floor:
 *                a line counts once for each text) once no process has one open for writing
 *                (a read lease on each), and prints the same progress, writes
 *                the receipt whole aside and gives it its name, rewrites lines 3, 6, 7 and 8 of
 *                VELDOR.BBS under a rollback journal, records the night's rows in the
 *                history KORANTIX.HIS in one SQLite transaction, marks the batch done
 *                (KORANTIX.DON) and deletes it.
 *   night -H     the same night without the history, to show what its transaction costs.
 *
 * Each sync, and why exactly-once needs it (doc/performance.md says the same):
 *   1. the board's file system (syncfs), after the renames: the count may rely on the logs
 *      being in the batch and no longer in the board only once both are durable (a cut that
 *      brought a counted log back under its board name would have it counted again), and one
 *      sync makes the two directories durable together, where two directory syncs let btrfs
 *      keep a log under both names after a cut between them (two files once the board is
 *      copied without its hard links);
 *   2. the receipt, then the batch directory after its rename, before the screen's first
 *      write: once the screen has changed, a whole receipt says so, and a receipt that cannot
 *      be read is damage, never "not made";
 *   3. the journal with its directory before the screen is written, the screen before the
 *      journal's removal, and that removal before the batch is marked done (a journal that
 *      came back after the mark would take the counted figures off the screen);
 *   4. the history's transaction, with the pragmas and the schema of the daily job's history
 *      (a rollback journal deleted at the commit, synchronous EXTRA): SQLite syncs its journal,
 *      the database and the directory after the journal's removal, and the job relies on the
 *      night being in the history before the batch is marked done;
 *   5. the board directory after the rename to KORANTIX.DON, before the deletion: a cut during
 *      the deletion must find a batch marked done, not a batch with fewer logs to count again;
 *   6. none for the deletion: a cut undoes it, and the next night deletes the batch marked done.
 *
 * -n leaves out every sync and the journals (the history's too), to show what they cost. */
#include "yardstick.h"

#include <signal.h>
#include <sys/file.h>

#include "line_scan.h"

#include <sqlite3.h>
#include <time.h>

enum { kMaxNodes = 255 };

static const char kBatch[] = "KORANTIX.BAT";
static const char kDone[] = "KORANTIX.DON";
static const char kHistory[] = "KORANTIX.HIS";

/* The history's settings and schema, as the daily job sets them: a rollback journal deleted at
 * each commit and the directory synced after the deletion, so that the night committed is the
 * night that stays after a power cut.  The schema is the job's word for word, as SQLite keeps
 * its text in the file. */
static const char kHistorySettings[] =
    "PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA; PRAGMA foreign_keys = OFF;";
static const char kHistoryUnsynced[] =
    "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA foreign_keys = OFF;";
static const char kHistorySchema[] =
    "\n"
    "CREATE TABLE nights (\n"
    "  night INTEGER PRIMARY KEY,\n"
    "  batch TEXT NOT NULL UNIQUE,\n"
    "  screen_date TEXT NOT NULL,\n"
    "  local_time TEXT NOT NULL,\n"
    "  local_date TEXT NOT NULL,\n"
    "  utc TEXT NOT NULL,\n"
    "  door_entries_before INTEGER NOT NULL,\n"
    "  uploads_before INTEGER NOT NULL,\n"
    "  downloads_before INTEGER NOT NULL,\n"
    "  door_entries_after INTEGER NOT NULL,\n"
    "  uploads_after INTEGER NOT NULL,\n"
    "  downloads_after INTEGER NOT NULL\n"
    ");\n"
    "CREATE INDEX nights_by_time ON nights (utc, night);\n"
    "CREATE TABLE node_nights (\n"
    "  night INTEGER NOT NULL REFERENCES nights (night),\n"
    "  node INTEGER NOT NULL,\n"
    "  door_entries INTEGER NOT NULL,\n"
    "  uploads INTEGER NOT NULL,\n"
    "  downloads INTEGER NOT NULL,\n"
    "  PRIMARY KEY (night, node)\n"
    ") WITHOUT ROWID;\n"
    "PRAGMA user_version = 1;\n";

/* The night's identity, as the daily job stamps it: the batch is the UTC time to the
 * nanosecond, with the local time as the screen writes dates and the UTC time. */
struct Stamp {
  char batch[96], local_time[64], local_date[16], utc[64];
};

static void stamp_night(struct Stamp *stamp) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local, utc;
  localtime_r(&now.tv_sec, &local);
  gmtime_r(&now.tv_sec, &utc);
  char text[64];
  strftime(stamp->local_time, sizeof stamp->local_time, "%m-%d-%Y %H:%M:%S", &local);
  strftime(stamp->local_date, sizeof stamp->local_date, "%Y-%m-%d", &local);
  strftime(stamp->utc, sizeof stamp->utc, "%Y-%m-%dT%H:%M:%SZ", &utc);
  strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  snprintf(stamp->batch, sizeof stamp->batch, "%s.%09ldZ", text, (long)now.tv_nsec);
}

/* Makes the whole file system that holds the directory `dir` durable: every directory's entries
 * together. */
static void sync_file_system_of(const char *dir) {
  const int fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0 || syncfs(fd) != 0) fail(dir);
  close(fd);
}

static void rename_or_fail(const char *from, const char *to) {
  if (rename(from, to) != 0) fail(from);
}

/* The receipt: the screen's four lines before and after, each node's counts, a CRC-32; written
 * whole under a name of its own, synced, then given its name and that name synced. */
static void write_receipt(const struct Screen *s, const long counts[][3], const int *nodes,
                          int taken) {
  char bytes[4096];
  size_t size = (size_t)snprintf(bytes, sizeof bytes, "KORANTIX receipt 1\n");
  for (int i = 0; i < 2; ++i) {
    const char *lines = i == 0 ? s->old : s->lines;
    memcpy(bytes + size, lines, kLine);
    memcpy(bytes + size + kLine, lines + 3 * kLine, 3 * kLine);
    size += 4 * kLine;
  }
  for (int i = 0; i < taken && size < sizeof bytes - 64; ++i)
    size += (size_t)snprintf(bytes + size, sizeof bytes - size, "%d %ld %ld %ld\n", nodes[i],
                             counts[i][0], counts[i][1], counts[i][2]);
  size += (size_t)snprintf(bytes + size, sizeof bytes - size, "%08lx\n", crc32_of(bytes, size));

  char aside[64], name[64];
  snprintf(aside, sizeof aside, "%s/RECEIPT.TMP", kBatch);
  snprintf(name, sizeof name, "%s/RECEIPT.KOR", kBatch);
  const int fd = open(aside, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) fail(aside);
  if (pwrite(fd, bytes, size, 0) != (ssize_t)size) fail(aside);
  if (g_sync && fsync(fd) != 0) fail(aside);
  close(fd);
  rename_or_fail(aside, name);
  if (g_sync) sync_directory(kBatch);
}

static void history_failed(sqlite3 *db) {
  fprintf(stderr, "night: %s: %s\n", kHistory, db != NULL ? sqlite3_errmsg(db) : "no memory");
  exit(1);
}

static void history_exec(sqlite3 *db, const char *sql) {
  if (sqlite3_exec(db, sql, NULL, NULL, NULL) != SQLITE_OK) history_failed(db);
}

static sqlite3_stmt *history_prepare(sqlite3 *db, const char *sql) {
  sqlite3_stmt *statement = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, NULL) != SQLITE_OK) history_failed(db);
  return statement;
}

/* One step of a statement that yields at most one row: 1 for a row, 0 for none. */
static int history_step(sqlite3 *db, sqlite3_stmt *statement) {
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) history_failed(db);
  return rc == SQLITE_ROW;
}

static sqlite3_int64 history_version(sqlite3 *db) {
  sqlite3_stmt *version = history_prepare(db, "PRAGMA user_version");
  history_step(db, version);
  const sqlite3_int64 found = sqlite3_column_int64(version, 0);
  sqlite3_finalize(version);
  return found;
}

/* The figure in the six columns from `column` (from 1) of a screen line. */
static long long figure_in(const char *line, int column) {
  char field[7];
  memcpy(field, line + column - 1, 6);
  field[6] = '\0';
  return strtoll(field, NULL, 10);
}

/* The night's rows in the history, as the daily job records a night that reached the screen:
 * the statements it runs, in one transaction that takes the write lock at its start, so that the
 * time measured is the time the job's history costs. */
static void record_history(const struct Screen *s, const struct Stamp *stamp,
                           const long counts[][3], const int *nodes, int taken) {
  sqlite3 *db = NULL;
  if (sqlite3_open_v2(kHistory, &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                          SQLITE_OPEN_PRIVATECACHE,
                      NULL) != SQLITE_OK)
    history_failed(db);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  history_exec(db, g_sync ? kHistorySettings : kHistoryUnsynced);
  history_version(db);
  history_exec(db, "BEGIN IMMEDIATE");
  if (history_version(db) == 0) history_exec(db, kHistorySchema);
  sqlite3_stmt *find = history_prepare(db, "SELECT 1 FROM nights WHERE batch = ?1");
  sqlite3_bind_text(find, 1, stamp->batch, -1, SQLITE_STATIC);
  if (history_step(db, find)) {
    fprintf(stderr, "night: %s holds the night %s already\n", kHistory, stamp->batch);
    exit(1);
  }
  sqlite3_finalize(find);

  char screen_date[11];
  memcpy(screen_date, s->lines + 43, 10);
  screen_date[10] = '\0';
  sqlite3_stmt *add = history_prepare(
      db,
      "INSERT INTO nights (batch, screen_date, local_time, local_date, utc, "
      "door_entries_before, uploads_before, downloads_before, door_entries_after, "
      "uploads_after, downloads_after) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  sqlite3_bind_text(add, 1, stamp->batch, -1, SQLITE_STATIC);
  sqlite3_bind_text(add, 2, screen_date, -1, SQLITE_STATIC);
  sqlite3_bind_text(add, 3, stamp->local_time, -1, SQLITE_STATIC);
  sqlite3_bind_text(add, 4, stamp->local_date, -1, SQLITE_STATIC);
  sqlite3_bind_text(add, 5, stamp->utc, -1, SQLITE_STATIC);
  static const int kColumns[3] = {49, 48, 47};
  for (int i = 0; i < 3; ++i) {
    sqlite3_bind_int64(add, 6 + i, figure_in(s->old + (3 + i) * kLine, kColumns[i]));
    sqlite3_bind_int64(add, 9 + i, figure_in(s->lines + (3 + i) * kLine, kColumns[i]));
  }
  history_step(db, add);
  sqlite3_finalize(add);
  const sqlite3_int64 night = sqlite3_last_insert_rowid(db);
  sqlite3_stmt *node =
      history_prepare(db,
                      "INSERT INTO node_nights (night, node, door_entries, uploads, downloads) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)");
  for (int i = 0; i < taken; ++i) {
    sqlite3_reset(node);
    sqlite3_bind_int64(node, 1, night);
    sqlite3_bind_int64(node, 2, nodes[i]);
    for (int k = 0; k < 3; ++k) sqlite3_bind_int64(node, 3 + k, counts[i][k]);
    history_step(db, node);
  }
  sqlite3_finalize(node);
  history_exec(db, "COMMIT");
  if (sqlite3_close(db) != SQLITE_OK) history_failed(db);
}

int main(int argc, char **argv) {
  int history = 1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-n") == 0) {
      g_sync = 0;
    } else if (strcmp(argv[i], "-H") == 0) {
      history = 0;
    } else {
      fprintf(stderr, "usage: night [-n] [-H]\n");
      return 2;
    }
  }
  struct Stamp stamp;
  stamp_night(&stamp);

  /* One night or run at a time: the lock KORANTIX and PLOVANTE take on the board directory. */
  const int board = open(".", O_RDONLY | O_DIRECTORY);
  if (board < 0 || flock(board, LOCK_EX | LOCK_NB) != 0) fail("the board's lock");
  const struct Configuration config = read_configuration();
  if (config.nodes < 1 || config.nodes > kMaxNodes) fail("the node count");

  /* The logs taken aside. */
  if (mkdir(kBatch, 0777) != 0) fail(kBatch);
  int nodes[kMaxNodes], taken = 0;
  for (int node = 1; node <= config.nodes; ++node) {
    char name[24], aside[48];
    snprintf(name, sizeof name, "ACTIVITY.%03d", node);
    snprintf(aside, sizeof aside, "%s/%s", kBatch, name);
    if (rename(name, aside) == 0) {
      nodes[taken++] = node;
    } else if (errno != ENOENT) {
      fail(name);
    }
  }
  if (g_sync) sync_file_system_of(kBatch);

  /* No log is counted while a process has it open for writing, as the job asks: a read lease,
   * refused with EAGAIN while there is a writer, given back at once.  Where no lease can be had
   * the log is counted as it is, as the job does. */
  signal(SIGIO, SIG_IGN);
  for (int i = 0; i < taken; ++i) {
    char aside[48];
    snprintf(aside, sizeof aside, "%s/ACTIVITY.%03d", kBatch, nodes[i]);
    const int fd = open(aside, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(aside);
    while (fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN) usleep(20000);
    fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
  }

  /* The count of the batch. */
  char date[40];
  print_date(date);
  long totals[3] = {0, 0, 0}, counts[kMaxNodes][3];
  for (int i = 0, node = 1; node <= config.nodes; ++node) {
    if (i < taken && nodes[i] == node) {
      char aside[48];
      snprintf(aside, sizeof aside, "%s/ACTIVITY.%03d", kBatch, node);
      long long lines[3] = {0, 0, 0};
      if (scan(aside, lines) != 0) exit(1);
      for (int k = 0; k < 3; ++k) {
        counts[i][k] = (long)lines[k];
        totals[k] += counts[i][k];
      }
      ++i;
    }
    print_progress(node, totals);
  }
  struct Screen screen;
  open_screen(&screen, &config, date, totals);
  write_receipt(&screen, (const long(*)[3])counts, nodes, taken);
  write_screen(&screen);
  if (history) record_history(&screen, &stamp, (const long(*)[3])counts, nodes, taken);

  /* Marked done, then deleted. */
  rename_or_fail(kBatch, kDone);
  if (g_sync) sync_directory(".");
  for (int i = 0; i < taken; ++i) {
    char name[48];
    snprintf(name, sizeof name, "%s/ACTIVITY.%03d", kDone, nodes[i]);
    if (unlink(name) != 0) fail(name);
  }
  char receipt[32];
  snprintf(receipt, sizeof receipt, "%s/RECEIPT.KOR", kDone);
  if (unlink(receipt) != 0) fail(receipt);
  if (rmdir(kDone) != 0) fail(kDone);
  if (fflush(stdout) != 0) fail("standard output");
  close(board);
  return 0;
}
