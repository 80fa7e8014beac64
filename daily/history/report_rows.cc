/*
 * Builds one SQL statement per report kind and turns its results into rows. Each statement starts
 * from the same span of last nights, joins the node rows to it and yields five columns in one
 * order (label, nights, three sums), so a single loop can read every kind.
 */
#include "daily/history/report_rows.h"

namespace daily::history {
namespace {

// The span: the last nights by the time they were counted.
constexpr const char* kSpan =
    "WITH span AS (SELECT night, local_date FROM nights ORDER BY utc DESC, night DESC "
    "LIMIT ?1) ";

}  // namespace

std::string report_query(ReportKind kind) {
  std::string sql = kSpan;
  switch (kind) {
    case ReportKind::nights:
      sql +=
          "SELECT s.local_date, 1, coalesce(sum(r.door_entries), 0), "
          "coalesce(sum(r.uploads), 0), coalesce(sum(r.downloads), 0) "
          "FROM span s LEFT JOIN node_nights r ON r.night = s.night "
          "GROUP BY s.night ORDER BY s.local_date, s.night";
      break;
    case ReportKind::months:
      // The join repeats a night once per node row, so the nights must be counted distinct.
      sql +=
          "SELECT substr(s.local_date, 1, 7), count(DISTINCT s.night), "
          "coalesce(sum(r.door_entries), 0), coalesce(sum(r.uploads), 0), "
          "coalesce(sum(r.downloads), 0) "
          "FROM span s LEFT JOIN node_nights r ON r.night = s.night "
          "GROUP BY 1 ORDER BY 1";
      break;
    case ReportKind::nodes:
      // The inner join drops nights without node rows, so no group lacks a node.
      sql +=
          "SELECT r.node, count(*), sum(r.door_entries), sum(r.uploads), sum(r.downloads) "
          "FROM span s JOIN node_nights r ON r.night = s.night "
          "GROUP BY r.node ORDER BY r.node";
      break;
  }
  return sql;
}

std::vector<ReportRow> report_rows(HistoryStore& store, ReportKind kind,
                                   std::optional<int> last_nights) {
  Statement query(store.database(), report_query(kind));
  // SQLite takes a negative LIMIT as no limit.
  query.bind(1, std::int64_t{last_nights.value_or(-1)});
  std::vector<ReportRow> rows;
  while (query.step())
    rows.push_back(
        {query.text(0), query.integer(1), {query.integer(2), query.integer(3), query.integer(4)}});
  return rows;
}

}  // namespace daily::history
