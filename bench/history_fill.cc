// Fills a history for the report benchmark: NIGHTS nights of NODES nodes each, one a day from
// 1 January 2017, with door entries, uploads and downloads drawn from a fixed seed.  The first
// night goes in through the history's own store, which makes the file with its schema; the
// rest in one transaction, since a night a transaction would take minutes of syncs.
//
//   history_fill FILE NIGHTS NODES
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <random>
#include <string>

#include "daily/history/store.h"

namespace {

daily::NightFigures night(int index, int nodes, std::mt19937& random) {
  std::tm day{};
  day.tm_year = 2017 - 1900;
  day.tm_mday = 1 + index;
  day.tm_hour = 12;
  std::mktime(&day);
  char iso[16], screen[16];
  std::strftime(iso, sizeof iso, "%Y-%m-%d", &day);
  std::strftime(screen, sizeof screen, "%m-%d-%Y", &day);
  daily::NightFigures n{"BENCH-" + std::to_string(index),
                        screen,
                        std::string(screen) + " 04:00:00",
                        std::string(iso) + "T03:00:00Z",
                        {0, 0, 0},
                        {0, 0, 0},
                        {}};
  std::uniform_int_distribution<int> door(0, 40), packets(0, 12);
  for (int node = 1; node <= nodes; ++node)
    n.nodes.push_back({node, door(random), packets(random), packets(random)});
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: history_fill FILE NIGHTS NODES\n";
    return 2;
  }
  const std::string file = argv[1];
  const int nights = std::atoi(argv[2]), nodes = std::atoi(argv[3]);
  std::mt19937 random(20170101);
  try {
    daily::history::HistoryStore(file, daily::history::HistoryStore::Use::record)
        .add_night(night(0, nodes, random));
  } catch (const std::exception& e) {
    std::cerr << "history_fill: " << e.what() << "\n";
    return 1;
  }
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *add_night = nullptr, *add_node = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO nights (batch, screen_date, local_time, local_date, utc, "
                     "door_entries_before, uploads_before, downloads_before, door_entries_after, "
                     "uploads_after, downloads_after) "
                     "VALUES (?1, ?2, ?3, substr(?4, 1, 10), ?4, 0, 0, 0, 0, 0, 0)",
                     -1, &add_night, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO node_nights VALUES (?1, ?2, ?3, ?4, ?5)", -1, &add_node,
                     nullptr);
  for (int i = 1; i < nights; ++i) {
    const auto n = night(i, nodes, random);
    sqlite3_bind_text(add_night, 1, n.batch.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(add_night, 2, n.screen_date.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(add_night, 3, n.local_time.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(add_night, 4, n.utc.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(add_night);
    sqlite3_reset(add_night);
    const auto id = sqlite3_last_insert_rowid(db);
    for (const auto& node : n.nodes) {
      sqlite3_bind_int64(add_node, 1, id);
      sqlite3_bind_int64(add_node, 2, node.node);
      sqlite3_bind_int64(add_node, 3, node.door_entries);
      sqlite3_bind_int64(add_node, 4, node.uploads);
      sqlite3_bind_int64(add_node, 5, node.downloads);
      sqlite3_step(add_node);
      sqlite3_reset(add_node);
    }
  }
  sqlite3_finalize(add_night);
  sqlite3_finalize(add_node);
  const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
