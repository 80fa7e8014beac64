#include "daily/screen_figures.h"

#include <cstdlib>
#include <string>

#include "updater/display_record.h"
#include "updater/log_lines.h"

namespace daily {
namespace {

// The figure in the six columns from `column` (from 1) of a screen line.
std::int64_t figure_in(const std::string& line, std::int16_t column) {
  const std::string field =
      line.substr(static_cast<std::size_t>(column - 1), display_record::kFigureWidth);
  return std::strtoll(field.c_str(), nullptr, 10);
}

}  // namespace

// The night's figures name each total of the run (NodeFigures, figures_in).
static_assert(korantix::kTotals == 3, "the night has a figure for each total");

std::array<std::int64_t, 3> figures_in(const korantix::receipt::ScreenLines& lines) {
  return {figure_in(lines[1], display_record::kDoorEntriesField.column),
          figure_in(lines[2], display_record::kPacketUploadsField.column),
          figure_in(lines[3], display_record::kPacketDownloadsField.column)};
}

NightFigures figures_of(const korantix::receipt::Receipt& r) {
  NightFigures f;
  f.batch = r.batch;
  f.screen_date = r.after[0].substr(static_cast<std::size_t>(display_record::kDateField.column - 1),
                                    display_record::kDateWidth);
  f.local_time = r.local_time;
  f.utc = r.utc;
  f.before = figures_in(r.before);
  f.after = figures_in(r.after);
  for (const korantix::receipt::NodeCount& n : r.nodes)
    f.nodes.push_back({n.node, n.door_entries, n.uploads, n.downloads});
  return f;
}

}  // namespace daily
