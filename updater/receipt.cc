// The receipt's record: its layout, its checksum, and the comparison with the screen.
#include "updater/receipt.h"

#include <cstdio>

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
  record += checksum_of(record);
  return record;
}

std::optional<Receipt> decode(std::string_view record) {
  if (record.size() < kLength) return std::nullopt;
  record = record.substr(0, kLength);
  if (!record.starts_with(kTag)) return std::nullopt;
  const std::string_view body = record.substr(0, kLength - kChecksumDigits);
  if (record.substr(body.size()) != checksum_of(body)) return std::nullopt;
  return Receipt{lines_at(record, kTag.size()),
                 lines_at(record, kTag.size() + kLines * kLineLength)};
}

Outcome compare(const Receipt& r, const ScreenLines& screen) {
  if (screen == r.after) return Outcome::made;
  if (screen == r.before) return Outcome::not_made;
  return Outcome::neither;
}

}  // namespace korantix::receipt
