// The forms of a report: the table for a person (with a bar for the door entries), CSV and JSON
// for spreadsheets and scripts, and an SVG bar chart for a web page.  Each takes the same rows.
#pragma once

#include <string>
#include <vector>

#include "daily/history/output_style.h"
#include "daily/history/report_rows.h"

namespace daily::history {

/// A header line, one line per row with its bar, and a totals row; no line longer than the
/// style's width, no escape sequence.
std::string format_table(ReportKind kind, const std::vector<ReportRow>& rows, OutputStyle style);
/// RFC 4180: a header line, then a record per row, each ended by CR LF.
std::string format_csv(ReportKind kind, const std::vector<ReportRow>& rows);
/// An array with one object per row.
std::string format_json(ReportKind kind, const std::vector<ReportRow>& rows);
/// A standalone SVG document: a group of three bars (door entries, uploads, downloads) per row.
std::string format_svg(ReportKind kind, const std::vector<ReportRow>& rows);

/// The names of a kind's columns, in the order of the CSV header and the JSON keys.
std::vector<std::string> column_names(ReportKind kind);

}  // namespace daily::history
