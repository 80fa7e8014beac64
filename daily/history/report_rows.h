// The rows of the reports, read from the history: one per night, per month or per node over
// the span of the last nights asked for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "daily/history/store.h"

namespace daily::history {

enum class ReportKind { nights, months, nodes };

struct ReportRow {
  std::string label;  // the night's local date (YYYY-MM-DD), the month (YYYY-MM), the node
  std::int64_t nights;
  std::array<std::int64_t, 3> figures;  // door entries, uploads, downloads
};

/// The rows of `kind` over the last `last_nights` nights (all of them when empty), oldest first;
/// nodes in their order.
std::vector<ReportRow> report_rows(HistoryStore& store, ReportKind kind,
                                   std::optional<int> last_nights);

/// The query behind report_rows, with the span as parameter ?1 (-1 for every night): the bench
/// runs the same text in the sqlite3 shell.
std::string report_query(ReportKind kind);

}  // namespace daily::history
