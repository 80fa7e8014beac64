// The receipt's record: its layout, its checksum, and the comparison with the screen.
#include "updater/receipt.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

#include "runtime/files/journal.h"

namespace korantix::receipt {

namespace {

std::string checksum_of(std::string_view bytes) {
  char digits[kChecksumDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(rt::crc32(bytes)));
  return std::string(digits, kChecksumDigits);
}

// Pads or cuts each line to kLineLength bytes.
void append_lines(std::string& record, const ScreenLines& lines) {
  for (const std::string& line : lines) {
    std::string fixed = line.substr(0, kLineLength);
    fixed.resize(kLineLength, '\0');
    record += fixed;
  }
}

ScreenLines lines_at(std::string_view record, std::size_t offset) {
  ScreenLines lines;
  for (std::size_t i = 0; i < kLines; ++i)
    lines[i] = std::string(record.substr(offset + i * kLineLength, kLineLength));
  return lines;
}

}  // namespace

std::string encode(const Receipt& r) {
  std::string record(kTag);
  append_lines(record, r.before);
  append_lines(record, r.after);
  record += "\nbatch " + r.batch + "\nlocal " + r.local_time + "\nutc " + r.utc + "\n";
  for (const NodeCount& n : r.nodes)
    record += "node " + std::to_string(n.node) + " " + std::to_string(n.door_entries) + " " +
              std::to_string(n.uploads) + " " + std::to_string(n.downloads) + "\n";
  record += checksum_of(record);
  return record;
}

namespace {

// The text after `key` and a space on the line that begins at `at` in `text`, moving `at` past
// the line; nothing when the line is not so.
std::optional<std::string> line_after(std::string_view text, std::size_t& at,
                                      std::string_view key) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(at, end - at);
  if (!line.starts_with(key) || line.size() < key.size() + 1 || line[key.size()] != ' ')
    return std::nullopt;
  at = end + 1;
  return std::string(line.substr(key.size() + 1));
}

// A figure as the encoder writes it: decimal digits without a sign or a leading zero, within
// what a count holds.  Any other form (blanks, a sign, a zero in front, bytes after the digits)
// would read back as a receipt whose encoding is other bytes, so it is none.
std::optional<std::int64_t> figure_of(std::string_view digits) {
  if (digits.empty() || digits[0] < '0' || digits[0] > '9' ||
      (digits[0] == '0' && digits.size() > 1))
    return std::nullopt;
  std::int64_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The node and its three counts, four figures each after one space.
std::optional<NodeCount> node_of(std::string_view text) {
  std::array<std::int64_t, 4> figures{};
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const std::size_t space = text.find(' ');
    const bool last = i + 1 == figures.size();
    if ((space == std::string_view::npos) != last) return std::nullopt;
    const std::optional<std::int64_t> figure = figure_of(text.substr(0, space));
    if (!figure) return std::nullopt;
    figures[i] = *figure;
    if (!last) text.remove_prefix(space + 1);
  }
  if (figures[0] < 1 || figures[0] > 255) return std::nullopt;
  return NodeCount{static_cast<int>(figures[0]), figures[1], figures[2], figures[3]};
}

}  // namespace

std::optional<Receipt> decode(std::string_view record) {
  if (record.size() < kLinesLength + kChecksumDigits || !record.starts_with(kTag))
    return std::nullopt;
  const std::string_view body = record.substr(0, record.size() - kChecksumDigits);
  if (record.substr(body.size()) != checksum_of(body)) return std::nullopt;
  Receipt r{lines_at(record, kTag.size()),
            lines_at(record, kTag.size() + kLines * kLineLength),
            {},
            {},
            {},
            {}};
  // A receipt of the lines alone, as the daily job wrote them before it kept the night's.
  if (body.size() == kLinesLength) return r;
  std::size_t at = kLinesLength;
  if (body[at] != '\n') return std::nullopt;
  ++at;
  const auto batch = line_after(body, at, "batch");
  const auto local = line_after(body, at, "local");
  const auto utc = line_after(body, at, "utc");
  if (!batch || !local || !utc) return std::nullopt;
  r.batch = *batch;
  r.local_time = *local;
  r.utc = *utc;
  while (at < body.size()) {
    const auto text = line_after(body, at, "node");
    if (!text) return std::nullopt;
    const auto node = node_of(*text);
    // The update counts each node once, from the first up.  A node found twice or out of turn
    // was never written so, and would reach the board's history twice or out of its order.
    if (!node || (!r.nodes.empty() && node->node <= r.nodes.back().node)) return std::nullopt;
    r.nodes.push_back(*node);
  }
  return r;
}

Outcome compare(const Receipt& r, const ScreenLines& screen) {
  if (screen == r.after) return Outcome::made;
  if (screen == r.before) return Outcome::not_made;
  for (std::size_t i = 0; i < kLines; ++i)
    if (screen[i] != r.before[i] && screen[i] != r.after[i]) return Outcome::neither;
  return Outcome::mixed;
}

}  // namespace korantix::receipt
