// The rollback journal's decoder on any bytes, and the one rollback on what it decodes.
// Properties: the decoder takes a journal only whole: what it takes, the encoder writes back
// byte for byte (a version-1 journal as the same journal in version 2), and neither the bytes
// one short nor the bytes with a bit of their middle byte changed are taken.  A decoded journal (of
// a size a run would read) matches the file its update left whole when its records do not overlap,
// and its rollback, onto a view that keeps the writes, leaves the view holding exactly what a plain
// model of the rollback holds (the old bytes put back in order, the length cut to the old one)
// while the file below stays untouched.
//
// Input: one byte of choices (bit 0: the checksum made to add up, so that the fields behind it
// are explored), then the journal's bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_util.h"
#include "runtime/files/journal.h"
#include "runtime/files/rollback.h"
#include "runtime/frame/run_context.h"

namespace {

// Journals and files beyond this are not played back here.
constexpr std::uint64_t kMaxPlayback = 1 << 16;

// A host file in memory.
class MemoryFile final : public rt::HostFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  const std::string& bytes() const { return bytes_; }

  long read_at(std::uint64_t offset, char* data, std::size_t size, rt::HostFailure&) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(data, bytes_.data() + offset, n);
    return static_cast<long>(n);
  }
  long write_at(std::uint64_t, const char*, std::size_t, rt::HostFailure& failure) override {
    failure = rt::HostFailure::write_protected;  // the view must keep every write
    return -1;
  }
  std::int64_t size(rt::HostFailure&) override { return static_cast<std::int64_t>(bytes_.size()); }
  bool truncate(std::uint64_t, rt::HostFailure& failure) override {
    failure = rt::HostFailure::write_protected;
    return false;
  }
  bool sync(rt::SyncScope, rt::HostFailure& failure) override {
    failure = rt::HostFailure::write_protected;
    return false;
  }
  rt::HostLock lock() override { return rt::HostLock::taken; }
  std::string host_name() const override { return "/m/V.BBS"; }
  std::string identity(rt::HostFailure&) override { return "m"; }
  bool close(rt::HostFailure&) override { return true; }

 private:
  std::string bytes_;
};

bool same(const rt::Journal& a, const rt::Journal& b) {
  if (a.file_name != b.file_name || a.old_length != b.old_length ||
      a.records.size() != b.records.size())
    return false;
  for (std::size_t i = 0; i < a.records.size(); ++i)
    if (a.records[i].offset != b.records[i].offset || a.records[i].bytes != b.records[i].bytes ||
        a.records[i].new_bytes != b.records[i].new_bytes)
      return false;
  return true;
}

// `bytes` written over `file` at `offset`, the file grown with zero bytes to reach it.
void put(std::string& file, std::uint64_t offset, const std::string& bytes) {
  if (bytes.empty()) return;
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
  file.replace(offset, bytes.size(), bytes);
}

void play_back(const rt::Journal& journal) {
  if (journal.old_length > kMaxPlayback) return;
  std::uint64_t longest = journal.old_length;
  for (const rt::JournalRecord& record : journal.records) {
    if (record.offset > kMaxPlayback) return;
    longest = std::max<std::uint64_t>(
        longest, record.offset + std::max(record.bytes.size(), record.new_bytes.size()));
  }
  if (longest > kMaxPlayback) return;
  // The file as the journal's update leaves it whole, over old bytes of its own.
  std::string updated(journal.old_length, 'z');
  bool overlapping = false;
  for (std::size_t i = 0; i < journal.records.size(); ++i) {
    const rt::JournalRecord& a = journal.records[i];
    put(updated, a.offset, a.new_bytes);
    for (std::size_t j = 0; j < i; ++j) {
      const rt::JournalRecord& b = journal.records[j];
      overlapping = overlapping || (a.offset < b.offset + b.new_bytes.size() &&
                                    b.offset < a.offset + a.new_bytes.size());
    }
  }
  auto file = std::make_unique<MemoryFile>(updated);
  const MemoryFile& below = *file;
  bool matches = false;
  fuzz::check(!rt::journal_matches(*file, journal, matches), "a file in memory cannot fail");
  fuzz::check(matches || overlapping, "the file an update left whole matches its journal");

  std::string model = updated;
  for (const rt::JournalRecord& record : journal.records) put(model, record.offset, record.bytes);
  if (model.size() > journal.old_length) model.resize(journal.old_length);
  std::unique_ptr<rt::HostFile> view = rt::keeping_writes(std::move(file));
  fuzz::check(!rt::roll_back(*view, journal, rt::OnFailure::stop), "the view takes every write");
  rt::HostFailure failure = rt::HostFailure::none;
  fuzz::check(view->size(failure) == static_cast<std::int64_t>(model.size()),
              "the rollback leaves the old length");
  std::string seen(model.size() + 7, '\x55');
  const long n = view->read_whole(0, seen.data(), seen.size(), failure);
  fuzz::check(n == static_cast<long>(model.size()), "the view reads to its length");
  seen.resize(model.size());
  fuzz::check(seen == model, "the view holds the model's rollback", seen);
  fuzz::check(below.bytes() == updated, "the file below the view is untouched");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::RunContext context;  // each input runs as a run of its own
  fuzz::Input in(data, size);
  const bool seal = (in.byte() & 1) != 0;
  std::string bytes(in.text(in.left()));
  if (seal) {
    const std::uint32_t crc = rt::crc32(bytes);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xFFu));
  }
  const std::optional<rt::Journal> journal = rt::decode_journal(bytes);
  if (!journal) return 0;
  const std::string again = rt::encode_journal(*journal);
  if (bytes.starts_with("VELDORJ2")) {
    fuzz::check(again == bytes, "a journal is written back byte for byte", again);
  } else {
    const std::optional<rt::Journal> back = rt::decode_journal(again);
    fuzz::check(back.has_value() && same(*back, *journal),
                "a first release's journal is written back as the same journal");
  }
  fuzz::check(!rt::decode_journal(std::string_view(bytes).substr(0, bytes.size() - 1)),
              "a journal one byte short is no journal");
  std::string changed = bytes;
  changed[bytes.size() / 2] = static_cast<char>(changed[bytes.size() / 2] ^ 0x20);
  fuzz::check(!rt::decode_journal(changed), "a journal with a changed byte is no journal");
  if (static_cast<std::int64_t>(bytes.size()) <= rt::kMaxJournalSize) play_back(*journal);
  return 0;
}
