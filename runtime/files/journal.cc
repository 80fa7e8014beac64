// Rollback journals: their byte layout, little-endian throughout:
//   "VELDORJ2"                      8 bytes, the kind and version of the file
//   file name length (u16), file name
//   old length of the file (u64)
//   record count (u32), then for each record: offset (u64), length (u32), the old bytes,
//     length (u32), the new bytes
//   CRC-32 of everything before it (u32)
// Version 1, which the first release wrote, held the device and inode of the file as a text
// (length u16, bytes) before the file name.  Such a journal, left by a run of that release, is
// still read, and its identity skipped: a journal is its file's by place and content alone.
#include "runtime/files/journal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>

namespace rt {

namespace {

constexpr std::string_view kMagic = "VELDORJ2";
constexpr std::string_view kMagicWithIdentity = "VELDORJ1";
static_assert(kMagicWithIdentity.size() == kMagic.size(), "both versions begin alike");
// The widths of the layout's numbers, in bytes: the length before a text, an offset or a
// length of the file, a count (of records, of a record's bytes), and the checksum.
constexpr int kTextLengthSize = 2;
constexpr int kOffsetSize = 8;
constexpr int kCountSize = 4;
constexpr int kChecksumSize = 4;
static_assert(kChecksumSize == sizeof(std::uint32_t), "the checksum is a CRC-32");
// The longest text the length before it can give.
constexpr std::size_t kLongestText = (std::size_t{1} << (8 * kTextLengthSize)) - 1;

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

void put_text(std::string& out, std::string_view text) {
  put_le(out, text.size(), kTextLengthSize);
  out.append(text);
}

// Reads the fields of a journal in order; any read past the end marks it failed.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  std::uint64_t number(int bytes) {
    if (!take(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t value = 0;
    for (int i = bytes; i-- > 0;)
      value = (value << 8) | static_cast<unsigned char>(taken_[static_cast<std::size_t>(i)]);
    return value;
  }
  std::string text(std::size_t length) {
    if (!take(length)) return {};
    return std::string(taken_);
  }
  bool ok() const { return ok_; }
  bool at_end() const { return rest_.empty(); }

 private:
  bool take(std::size_t length) {
    if (!ok_ || rest_.size() < length) {
      ok_ = false;
      return false;
    }
    taken_ = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return true;
  }
  std::string_view rest_;
  std::string_view taken_;
  bool ok_ = true;
};

}  // namespace

namespace {

// The remainder of each byte value, worked out bit by bit once when the program is compiled, so
// that the checksum of a journal or a receipt takes one table step per byte instead of eight
// shifts. The values are those of the bit-by-bit loop this table is built with.
constexpr std::array<std::uint32_t, 256> make_crc_table() noexcept {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t value = 0; value < 256; ++value) {
    std::uint32_t crc = value;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    table[value] = crc;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

}  // namespace

std::uint32_t crc32(std::string_view bytes) noexcept {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) crc = (crc >> 8) ^ kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFFu];
  return ~crc;
}

std::string encode_journal(const Journal& journal) {
  std::string out(kMagic);
  put_text(out, journal.file_name.substr(0, kLongestText));
  put_le(out, journal.old_length, kOffsetSize);
  put_le(out, journal.records.size(), kCountSize);
  for (const JournalRecord& record : journal.records) {
    put_le(out, record.offset, kOffsetSize);
    put_le(out, record.bytes.size(), kCountSize);
    out.append(record.bytes);
    put_le(out, record.new_bytes.size(), kCountSize);
    out.append(record.new_bytes);
  }
  put_le(out, crc32(out), kChecksumSize);
  return out;
}

std::optional<Journal> decode_journal(std::string_view bytes) {
  const bool with_identity = bytes.starts_with(kMagicWithIdentity);
  constexpr auto kChecksumBytes = static_cast<std::size_t>(kChecksumSize);
  if (bytes.size() < kMagic.size() + kChecksumBytes ||
      !(bytes.starts_with(kMagic) || with_identity))
    return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - kChecksumBytes);
  Reader checksum(bytes.substr(body.size()));
  if (checksum.number(kChecksumSize) != crc32(body)) return std::nullopt;
  Reader in(body.substr(kMagic.size()));
  Journal journal;
  if (with_identity) (void)in.text(static_cast<std::size_t>(in.number(kTextLengthSize)));
  journal.file_name = in.text(static_cast<std::size_t>(in.number(kTextLengthSize)));
  journal.old_length = in.number(kOffsetSize);
  const std::uint64_t count = in.number(kCountSize);
  for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
    JournalRecord record;
    record.offset = in.number(kOffsetSize);
    record.bytes = in.text(static_cast<std::size_t>(in.number(kCountSize)));
    record.new_bytes = in.text(static_cast<std::size_t>(in.number(kCountSize)));
    journal.records.push_back(std::move(record));
  }
  if (!in.ok() || !in.at_end()) return std::nullopt;
  // No file on the host reaches past the largest signed 64-bit offset, so a record that ends
  // beyond it was never written by an update, whatever its checksum says; refusing it here also
  // keeps every sum of an offset and a length in the rollback from wrapping round.
  constexpr std::uint64_t kLargestEnd = std::numeric_limits<std::int64_t>::max();
  if (journal.old_length > kLargestEnd) return std::nullopt;
  for (const JournalRecord& record : journal.records) {
    const std::uint64_t longest = std::max(record.bytes.size(), record.new_bytes.size());
    if (record.offset > kLargestEnd - longest) return std::nullopt;
  }
  return journal;
}

NormalizedPath journal_path(const NormalizedPath& file) {
  NormalizedPath journal = file;
  if (journal.components.empty()) return journal;
  PathComponent& last = journal.components.back();
  const std::string base = last.name.substr(0, last.name.find('.'));
  journal.path.resize(journal.path.size() - std::min(journal.path.size(), last.name.size()));
  last.name = base + ".JNL";
  last.original = last.name;
  journal.path += last.name;
  return journal;
}

}  // namespace rt
