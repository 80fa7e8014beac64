// A report of the history as the daily job's options ask for it: which rows, over how many of
// the last nights, in which form, and where it goes.
#pragma once

#include <optional>
#include <string>

#include "daily/history/output_style.h"
#include "daily/history/report_rows.h"

namespace daily::history {

enum class ReportForm { table, csv, json, svg };

/// The span a report covers when no --days is given: the last 30 nights for the nights and the
/// nodes, every night for the months.
inline constexpr int kDefaultNights = 30;

struct ReportRequest {
  ReportKind kind = ReportKind::nights;
  std::optional<int> nights;  // the last N nights; empty: the kind's default span
  ReportForm form = ReportForm::table;
  std::string svg_file;  // the chart's file, for ReportForm::svg
};

/// Reads the report's rows from the history at `history_path` and writes them: the chart into
/// its file (made whole beside it, then given its name, so that a web server never serves half
/// of one), every other form into the text returned, in `style` (the chart's: empty).
std::string write_report(const std::string& history_path, const ReportRequest& request,
                         OutputStyle style);

}  // namespace daily::history
