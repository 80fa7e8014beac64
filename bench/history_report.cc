// The report of the history as the daily job writes it, for the report benchmark: the table
// of the months or the nodes over every night of FILE to standard output, or with --query the
// SQL it runs, for the sqlite3 shell to run the same.
//
//   history_report [--query] months|nodes FILE
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "daily/history/report.h"

int main(int argc, char** argv) {
  using namespace daily::history;
  const bool query = argc == 4 && std::strcmp(argv[1], "--query") == 0;
  if (argc != 3 + query) {
    std::cerr << "usage: history_report [--query] months|nodes FILE\n";
    return 2;
  }
  const ReportKind kind =
      std::strcmp(argv[1 + query], "months") == 0 ? ReportKind::months : ReportKind::nodes;
  if (query) {
    std::cout << report_query(kind) << ";\n";
    return 0;
  }
  try {
    write_report(argv[2], {kind, 100000, ReportForm::table, {}}, std::cout,
                 output_style(STDOUT_FILENO));
  } catch (const std::exception& e) {
    std::cerr << "history_report: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
