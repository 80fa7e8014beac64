#include "daily/history/report.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "daily/history/report_format.h"
#include "daily/history/store.h"

namespace daily::history {
namespace {

[[noreturn]] void chart_failed(const std::string& file, const char* what, int error) {
  throw HistoryError("chart " + file + ": " + what + ": " + std::strerror(error));
}

// The chart made whole in a new file beside `file`, then renamed over it: a name that stood
// there (a link included) is replaced, never written through.
void write_chart(const std::string& file, const std::string& svg) {
  const auto slash = file.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) +
                     ".korantix-chart-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) chart_failed(file, "cannot make it", errno);
  std::size_t done = 0;
  while (done < svg.size()) {
    const ssize_t n = ::write(fd, svg.data() + done, svg.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(temp.c_str());
      chart_failed(file, "cannot write it", error);
    }
    done += static_cast<std::size_t>(n);
  }
  // A chart is for reading, by the web server too, as a file of the board's user would be.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    chart_failed(file, "cannot write it", error);
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    chart_failed(file, "cannot give it its name", error);
  }
}

}  // namespace

std::string write_report(const std::string& history_path, const ReportRequest& request,
                         OutputStyle style) {
  HistoryStore store(history_path, HistoryStore::Use::read);
  std::optional<int> span = request.nights;
  if (!span && request.kind != ReportKind::months) span = kDefaultNights;
  const auto rows = report_rows(store, request.kind, span);
  switch (request.form) {
    case ReportForm::table: return format_table(request.kind, rows, style);
    case ReportForm::csv: return format_csv(request.kind, rows);
    case ReportForm::json: return format_json(request.kind, rows);
    case ReportForm::svg: write_chart(request.svg_file, format_svg(request.kind, rows)); break;
  }
  return {};
}

}  // namespace daily::history
