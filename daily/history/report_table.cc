#include <algorithm>
#include <cstdint>
#include <string>

#include "daily/history/report_format.h"

namespace daily::history {
namespace {

constexpr const char* kGap = "  ";

// The bar of `value` on a scale where `max` fills `space` columns.  Block characters draw it in
// eighths of a column; '#' in whole columns.  A figure above nought always gets a mark.
std::string bar(std::int64_t value, std::int64_t max, int space, bool unicode) {
  if (value <= 0 || max <= 0 || space <= 0) return {};
  static constexpr const char* kEighths[] = {"",       "\u258f", "\u258e", "\u258d",
                                             "\u258c", "\u258b", "\u258a", "\u2589"};
  const int steps = unicode ? 8 : 1;
  const auto whole = static_cast<std::int64_t>(space) * steps;
  const auto units = std::max<std::int64_t>(1, (value * whole + max / 2) / max);
  std::string text;
  if (!unicode) return std::string(static_cast<std::size_t>(units), '#');
  for (std::int64_t i = 0; i < units / 8; ++i) text += "\u2588";
  return text + kEighths[units % 8];
}

std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
std::string left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string format_table(ReportKind kind, const std::vector<ReportRow>& rows, OutputStyle style) {
  const bool with_nights = kind != ReportKind::nights;
  const char* label_header = kind == ReportKind::nights   ? "Date"
                             : kind == ReportKind::months ? "Month"
                                                          : "Node";
  // The cells of every line, the totals last.
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> header{label_header};
  if (with_nights) header.emplace_back("Nights");
  for (const char* name : {"Door entries", "Uploads", "Downloads"}) header.emplace_back(name);
  ReportRow total{"Total", 0, {0, 0, 0}};
  std::int64_t max = 0;
  for (const ReportRow& row : rows) {
    std::vector<std::string> cells{row.label};
    if (with_nights) cells.push_back(std::to_string(row.nights));
    for (std::size_t i = 0; i < 3; ++i) {
      cells.push_back(std::to_string(row.figures[i]));
      total.figures[i] += row.figures[i];
    }
    // Over the nodes, every node was there on the span's nights: the total is that count.
    total.nights =
        kind == ReportKind::nodes ? std::max(total.nights, row.nights) : total.nights + row.nights;
    max = std::max(max, row.figures[0]);
    lines.push_back(std::move(cells));
  }
  std::vector<std::string> total_cells{total.label};
  if (with_nights) total_cells.push_back(std::to_string(total.nights));
  for (std::int64_t figure : total.figures) total_cells.push_back(std::to_string(figure));

  std::vector<std::size_t> widths(header.size());
  for (const auto* cells : {&header, &total_cells})
    for (std::size_t c = 0; c < cells->size(); ++c)
      widths[c] = std::max(widths[c], (*cells)[c].size());
  for (const auto& cells : lines)
    for (std::size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());

  auto line_of = [&](const std::vector<std::string>& cells) {
    std::string line = left(cells[0], widths[0]);
    for (std::size_t c = 1; c < cells.size(); ++c) line += kGap + right(cells[c], widths[c]);
    return line;
  };
  std::string out = line_of(header) + "\n";
  // The bar takes what is left of the line after the columns and a gap, short of the last
  // column, where a terminal would wrap the cursor to the next line.
  const int used = static_cast<int>(line_of(header).size() + std::string_view(kGap).size());
  const int space = style.width - 1 - used;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line = line_of(lines[r]);
    const std::string drawn = bar(rows[r].figures[0], max, space, style.unicode);
    if (!drawn.empty()) line += kGap + drawn;
    out += line + "\n";
  }
  return out + line_of(total_cells) + "\n";
}

}  // namespace daily::history
