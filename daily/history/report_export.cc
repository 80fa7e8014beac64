#include <string>

#include "daily/history/report_format.h"

namespace daily::history {
namespace {

// A field as RFC 4180 writes it: in double quotes, with each quote doubled, when it holds a
// comma, a quote or a line end.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xf];
      out += kHex[c & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A row's values in the order of column_names.
std::vector<std::string> values(ReportKind kind, const ReportRow& row) {
  std::vector<std::string> cells{row.label};
  if (kind != ReportKind::nights) cells.push_back(std::to_string(row.nights));
  for (std::int64_t figure : row.figures) cells.push_back(std::to_string(figure));
  return cells;
}

}  // namespace

std::vector<std::string> column_names(ReportKind kind) {
  std::vector<std::string> names{kind == ReportKind::nights   ? "date"
                                 : kind == ReportKind::months ? "month"
                                                              : "node"};
  if (kind != ReportKind::nights) names.emplace_back("nights");
  for (const char* name : {"door_entries", "uploads", "downloads"}) names.emplace_back(name);
  return names;
}

std::string format_csv(ReportKind kind, const std::vector<ReportRow>& rows) {
  auto record = [](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c) line += ',';
      line += csv_field(cells[c]);
    }
    return line + "\r\n";
  };
  std::string out = record(column_names(kind));
  for (const ReportRow& row : rows) out += record(values(kind, row));
  return out;
}

std::string format_json(ReportKind kind, const std::vector<ReportRow>& rows) {
  const auto names = column_names(kind);
  std::string out = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto cells = values(kind, rows[r]);
    out += r ? ",\n  {" : "\n  {";
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c) out += ", ";
      out += json_string(names[c]);
      out += ": ";
      // The label of a night or a month is a text; a node and every figure a number.
      out += c == 0 && kind != ReportKind::nodes ? json_string(cells[c]) : cells[c];
    }
    out += "}";
  }
  return out + (rows.empty() ? "]\n" : "\n]\n");
}

}  // namespace daily::history
