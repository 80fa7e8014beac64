// The SQL text of a report of the history as the daily job runs it, for the report benchmark
// to run the same query in the sqlite3 shell (its span parameter ?1 set there).
//
//   history_query months|nodes
#include <cstring>
#include <iostream>

#include "daily/history/report_rows.h"

int main(int argc, char** argv) {
  using daily::history::ReportKind;
  if (argc != 2 || (std::strcmp(argv[1], "months") != 0 && std::strcmp(argv[1], "nodes") != 0)) {
    std::cerr << "usage: history_query months|nodes\n";
    return 2;
  }
  std::cout << daily::history::report_query(std::strcmp(argv[1], "months") == 0 ? ReportKind::months
                                                                                : ReportKind::nodes)
            << ";\n";
  return 0;
}
