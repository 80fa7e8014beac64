/*
 * Draws the report's rows as a bar chart, built up as one string of SVG text. The largest figure
 * of all rows fixes the top of the scale, and the number of rows fixes the width; the height is
 * constant. Elements are then added back to front, because SVG paints in document order:
 * background, title and legend, grid lines, and last the bars with their labels, which therefore
 * cover the grid.
 */
#include <algorithm>
#include <cstdint>
#include <string>

#include "daily/history/report_format.h"

namespace daily::history {
namespace {

constexpr int kLeft = 70, kRight = 20, kTop = 60, kBottom = 80, kPlotHeight = 300;
// A group takes 24 units: three bars of 6 and a gap of 6.
constexpr int kBarWidth = 6, kGroupGap = 6, kGroupWidth = 3 * kBarWidth + kGroupGap;
constexpr int kMinPlotWidth = 480;  // room for the title and the legend
constexpr int kTicks = 5;
// Colours and names share their index with the figures of a ReportRow, so the three must keep the
// same order.
constexpr const char* kColours[3] = {"#1f5fa8", "#2e8b3e", "#c8452c"};
constexpr const char* kSeries[3] = {"Door entries", "Uploads", "Downloads"};

// Works in one pass, so the ampersands it adds are not escaped again.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The top of the scale: the largest figure rounded up to 1, 2 or 5 times a power of ten, so
// that the five steps of the axis are round numbers.
std::int64_t scale_top(std::int64_t max) {
  // Without a positive figure the top is still 5, which keeps the division in y_of away from zero.
  if (max <= 0) return kTicks;
  std::int64_t power = 1;
  while (true) {
    // Tries tops of 5, 10, 25, 50, 100, 250 and so on: a maximum of 37 gets 50, with a line at
    // every 10.
    for (std::int64_t step : {1, 2, 5})
      if (step * power * kTicks >= max) return step * power * kTicks;
    power *= 10;
  }
}

}  // namespace

std::string format_svg(ReportKind kind, const std::vector<ReportRow>& rows) {
  std::int64_t max = 0;
  // All three series share one scale, so their bars can be compared with each other.
  for (const ReportRow& row : rows)
    for (std::int64_t figure : row.figures) max = std::max(max, figure);
  const std::int64_t top = scale_top(max);
  // The minimum holds up to 19 rows; 20 rows need 20 * 24 + 6 = 486.
  const int plot_width =
      std::max(kMinPlotWidth, static_cast<int>(rows.size()) * kGroupWidth + kGroupGap);
  const int width = kLeft + plot_width + kRight, height = kTop + kPlotHeight + kBottom;
  const char* per = kind == ReportKind::nights   ? "night"
                    : kind == ReportKind::months ? "month"
                                                 : "node";
  const std::string title = std::string("Door entries, uploads and downloads per ") + per;
  // SVG's y grows downwards, so 0 lies at 360 and the top of the scale at 60; 25 on a scale of 50
  // gives 210.
  auto y_of = [&](std::int64_t value) {
    return kTop + kPlotHeight - static_cast<double>(value) * kPlotHeight / static_cast<double>(top);
  };
  auto num = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return std::string(text);
  };

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<title>" + escaped(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"22\" font-size=\"15\">" + escaped(title) +
         "</text>\n";
  for (int s = 0; s < 3; ++s) {
    const int x = kLeft + s * 120;
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"34\" width=\"12\" height=\"12\" fill=\"" +
           kColours[s] + "\"/><text x=\"" + std::to_string(x + 17) + "\" y=\"45\">" + kSeries[s] +
           "</text>\n";
  }
  // The axis: a line and a label at each step of the scale.
  for (int t = 0; t <= kTicks; ++t) {
    // The division is exact, since scale_top returns multiples of kTicks.
    const std::int64_t value = top / kTicks * t;
    const std::string y = num(y_of(value));
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + plot_width) +
           "\" y1=\"" + y + "\" y2=\"" + y + "\" stroke=\"" + (t == 0 ? "#000000" : "#dddddd") +
           "\"/><text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + num(y_of(value) + 4) +
           "\" text-anchor=\"end\">" + std::to_string(value) + "</text>\n";
  }
  // A label under every group while they fit, else under every n-th.
  const std::size_t label_step = std::max<std::size_t>(1, (rows.size() + 59) / 60);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int group_x = kLeft + kGroupGap + static_cast<int>(r) * kGroupWidth;
    // A title inside a group is what browsers show as a tooltip over its bars.
    svg += "<g><title>" + escaped(rows[r].label) + ": " + std::to_string(rows[r].figures[0]) +
           " door entries, " + std::to_string(rows[r].figures[1]) + " uploads, " +
           std::to_string(rows[r].figures[2]) + " downloads</title>";
    for (int s = 0; s < 3; ++s) {
      const std::int64_t value = rows[r].figures[static_cast<std::size_t>(s)];
      const double y = y_of(value);
      // The bar hangs from its top edge down to the zero line at 360.
      svg += "<rect x=\"" + std::to_string(group_x + s * kBarWidth) + "\" y=\"" + num(y) +
             "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" +
             num(kTop + kPlotHeight - y) + "\" fill=\"" + kColours[s] + "\"/>";
    }
    svg += "</g>\n";
    // The step keeps the labels to 60 at most: 60 rows give a step of 1, 90 rows a step of 2 and
    // so 45 labels.
    if (r % label_step == 0) {
      const int x = group_x + 3 * kBarWidth / 2;
      const int y = kTop + kPlotHeight + 12;
      // The text ends at the middle of its group and is turned about that point, so it runs down
      // to the left, clear of the bars.
      svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
             "\" text-anchor=\"end\" transform=\"rotate(-60 " + std::to_string(x) + " " +
             std::to_string(y) + ")\">" + escaped(rows[r].label) + "</text>\n";
    }
  }
  return svg + "</svg>\n";
}

}  // namespace daily::history
