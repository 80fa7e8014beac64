// The journalled write of an update, the one rollback, and the view that keeps a rollback's
// writes in memory.
#include "runtime/files/rollback.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace rt {

namespace {

// The failure of a call that failed without saying why is still a failure.
HostFailure named(HostFailure failure) {
  return failure == HostFailure::none ? HostFailure::other : failure;
}

// A failure on the way to a durable journal.  No room for the journal's directory entry is as
// much a full disk as no room for its bytes.
HostFailure journal_failure(HostFailure failure) {
  if (failure == HostFailure::directory_full) return HostFailure::disk_full;
  return named(failure);
}

// The journal is made durable, its directory entry included, before the caller writes a byte of
// the file; the failure, or HostFailure::none.  A journal that could not be made so is removed
// again if it can be; one that stays is harmless: cut short, it is discarded, and whole, it
// rolls back to the bytes the file still has.
HostFailure write_journal(HostFileSystem& fs, const NormalizedPath& path,
                          const std::string& bytes) {
  HostFailure failure = HostFailure::none;
  bool made = false;
  bool ok = false;
  try {
    std::unique_ptr<HostFile> journal =
        fs.create_and_open(path, HostAccess::read_write, failure, made);
    if (!made) return journal_failure(failure);
    // Only a journal left longer under the same name by an earlier cut needs cutting after the
    // write; one the create has just made is empty, and what is written is then all it holds.
    // The length asked first is the one the create or the open found, so asking costs the host
    // nothing.
    const std::int64_t before = journal != nullptr ? journal->size(failure) : -1;
    ok = before >= 0 && journal->write_whole(0, bytes, failure) &&
         (static_cast<std::uint64_t>(before) <= bytes.size() ||
          journal->truncate(bytes.size(), failure)) &&
         journal->sync(SyncScope::file_and_directory, failure);
    if (journal != nullptr) {
      HostFailure close_failure = HostFailure::none;
      if (!journal->close(close_failure) && ok) {
        failure = close_failure;
        ok = false;
      }
    }
  } catch (const std::bad_alloc&) {
    HostFailure ignored = HostFailure::none;
    if (made) (void)fs.remove(path, ignored);  // the memory of the name is still there
    throw;
  }
  if (ok) return HostFailure::none;
  HostFailure ignored = HostFailure::none;
  (void)fs.remove(path, ignored);
  return journal_failure(failure);
}

// After a failure of the update: the file rolled back, and then its journal removed.  A failure
// here cannot be reported over the one that made the update fail; whatever did not succeed is
// left to the next run, which finds the journal and rolls back from it.
void roll_back_failed_update(HostFileSystem& fs, HostFile& file, const NormalizedPath& journal_path,
                             const Journal& journal) noexcept {
  try {
    if (roll_back(file, journal, OnFailure::go_on)) return;
    HostFailure ignored = HostFailure::none;
    (void)fs.remove(journal_path, ignored);
  } catch (const std::bad_alloc&) {
    // Without memory for the journal's name it stays, for the next run.
  }
}

// A host file whose writes and cuts are kept in memory over the file below (keeping_writes).
class KeptWritesFile final : public HostFile {
 public:
  explicit KeptWritesFile(std::unique_ptr<HostFile> file) : file_(std::move(file)) {}

  long read_at(std::uint64_t offset, char* data, std::size_t size, HostFailure& failure) override {
    if (!length_known(failure)) return -1;
    const auto length = static_cast<std::uint64_t>(length_);
    if (offset >= length) return 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, length - offset));
    // Past the file's end, and past where the view was cut, the view holds zero bytes.
    std::memset(data, 0, count);
    if (offset < seen_below_) {
      const auto below =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, seen_below_ - offset));
      if (file_->read_at(offset, data, below, failure) < 0) return -1;
    }
    for (const Write& write : writes_) {
      const std::uint64_t first = std::max(offset, write.offset);
      const std::uint64_t last = std::min(offset + count, write.offset + write.bytes.size());
      if (first < last)
        std::memcpy(data + (first - offset), write.bytes.data() + (first - write.offset),
                    static_cast<std::size_t>(last - first));
    }
    return static_cast<long>(count);
  }
  long write_at(std::uint64_t offset, const char* data, std::size_t size,
                HostFailure& failure) override {
    if (!length_known(failure)) return -1;
    writes_.push_back({offset, std::string(data, size)});
    length_ = std::max(length_, static_cast<std::int64_t>(offset + size));
    return static_cast<long>(size);
  }
  std::int64_t size(HostFailure& failure) override { return length_known(failure) ? length_ : -1; }
  bool truncate(std::uint64_t size, HostFailure& failure) override {
    if (!length_known(failure)) return false;
    if (size >= static_cast<std::uint64_t>(length_)) return true;
    length_ = static_cast<std::int64_t>(size);
    seen_below_ = std::min(seen_below_, size);
    for (Write& write : writes_)
      write.bytes.resize(write.offset >= size ? 0
                                              : std::min<std::size_t>(
                                                    write.bytes.size(),
                                                    static_cast<std::size_t>(size - write.offset)));
    return true;
  }
  bool sync(SyncScope, HostFailure&) override { return true; }  // nothing is meant to last
  HostLock lock() override { return file_->lock(); }
  std::string host_name() const override { return file_->host_name(); }
  std::string write_refusal() const override { return file_->write_refusal(); }
  std::string refused_link() const override { return file_->refused_link(); }
  std::string identity(HostFailure& failure) override { return file_->identity(failure); }
  bool close(HostFailure& failure) override { return file_->close(failure); }

 private:
  // The view's length is the file's until the first write or cut.
  bool length_known(HostFailure& failure) {
    if (length_ >= 0) return true;
    length_ = file_->size(failure);
    if (length_ < 0) return false;
    seen_below_ = static_cast<std::uint64_t>(length_);
    return true;
  }
  struct Write {
    std::uint64_t offset;
    std::string bytes;
  };
  std::unique_ptr<HostFile> file_;
  std::vector<Write> writes_;  // in the order they were made, the later over the earlier
  std::int64_t length_ = -1;
  // How much of the file below the view still shows: its length, or less once the view was cut.
  std::uint64_t seen_below_ = 0;
};

}  // namespace

JournalFailure roll_back(HostFile& file, const Journal& journal, OnFailure on_failure) {
  JournalFailure first;
  HostFailure failure = HostFailure::none;
  // Keeps the first failure; whether the rollback stops at it.
  auto stops = [&](JournalFailure::Call call) {
    if (!first) first = {named(failure), call, false};
    return on_failure == OnFailure::stop;
  };
  for (const JournalRecord& old : journal.records)
    if (!file.write_whole(old.offset, old.bytes, failure) && stops(JournalFailure::Call::transfer))
      return first;
  const std::int64_t size = file.size(failure);
  if (size < 0 && stops(JournalFailure::Call::size)) return first;
  if ((size < 0 || static_cast<std::uint64_t>(size) > journal.old_length) &&
      !file.truncate(journal.old_length, failure) && stops(JournalFailure::Call::transfer))
    return first;
  if (!file.sync(SyncScope::data, failure) && stops(JournalFailure::Call::transfer)) return first;
  return first;
}

JournalFailure journal_matches(HostFile& file, const Journal& journal, bool& matches) {
  matches = false;
  HostFailure failure = HostFailure::none;
  const std::int64_t size = file.size(failure);
  if (size < 0) return {named(failure), JournalFailure::Call::size, false};
  std::uint64_t longest = journal.old_length;
  for (const JournalRecord& record : journal.records)
    longest = std::max<std::uint64_t>(longest, record.offset + record.new_bytes.size());
  const auto length = static_cast<std::uint64_t>(size);
  if (length < journal.old_length || length > longest) return {};
  for (const JournalRecord& record : journal.records) {
    std::string now(record.new_bytes.size(), '\0');
    const long got = file.read_whole(record.offset, now.data(), now.size(), failure);
    if (got < 0) return {named(failure), JournalFailure::Call::transfer, false};
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      const bool old = i < record.bytes.size() ? now[i] == record.bytes[i] : now[i] == '\0';
      if (!old && now[i] != record.new_bytes[i]) return {};
    }
  }
  matches = true;
  return {};
}

JournalFailure read_journal(HostFile& file, std::string& bytes) {
  HostFailure failure = HostFailure::none;
  const std::int64_t size = file.size(failure);
  if (size < 0) return {named(failure), JournalFailure::Call::size, false};
  bytes.assign(static_cast<std::size_t>(std::min(size, kMaxJournalSize + 1)), '\0');
  const long got = file.read_whole(0, bytes.data(), bytes.size(), failure);
  if (got < 0) return {named(failure), JournalFailure::Call::transfer, false};
  bytes.resize(static_cast<std::size_t>(got));
  return {};
}

JournalFailure write_journalled(HostFileSystem& fs, HostFile& file,
                                const NormalizedPath& journal_path,
                                std::vector<JournalRecord> records, SyncScope scope) {
  HostFailure failure = HostFailure::none;
  const std::int64_t size = file.size(failure);
  if (size < 0) return {named(failure), JournalFailure::Call::size, false};
  Journal journal;
  journal.file_name = file.host_name();
  journal.old_length = static_cast<std::uint64_t>(size);
  journal.records = std::move(records);
  // Everything that will be overwritten is read first, and is in the durable journal before the
  // first write: a failure up to there leaves the file untouched.  The old bytes are those
  // within the file's old length.
  for (JournalRecord& record : journal.records) {
    const std::uint64_t end =
        std::min<std::uint64_t>(record.offset + record.new_bytes.size(), journal.old_length);
    record.bytes.assign(end > record.offset ? end - record.offset : 0, '\0');
    const long got =
        file.read_whole(record.offset, record.bytes.data(), record.bytes.size(), failure);
    if (got < 0) return {named(failure), JournalFailure::Call::transfer, false};
    record.bytes.resize(static_cast<std::size_t>(got));  // shorter than it was a moment ago
  }
  // A full disk stops the journal as it stops a put: the caller closes the file and reports it.
  failure = write_journal(fs, journal_path, encode_journal(journal));
  if (failure != HostFailure::none)
    return {failure, JournalFailure::Call::transfer, failure == HostFailure::disk_full};
  try {
    for (const JournalRecord& record : journal.records) {
      const std::string& bytes = record.new_bytes;
      const long n = file.write_at(record.offset, bytes.data(), bytes.size(), failure);
      if (n == static_cast<long>(bytes.size())) continue;
      roll_back_failed_update(fs, file, journal_path, journal);
      if (n < 0) return {named(failure), JournalFailure::Call::transfer, false};
      return {HostFailure::disk_full, JournalFailure::Call::transfer, true};
    }
    // The update is made only once its journal is gone for good: a journal that outlived it
    // would take it back at the next run.
    if (!file.sync(scope, failure) || !fs.remove(journal_path, failure)) {
      roll_back_failed_update(fs, file, journal_path, journal);
      return {named(failure), JournalFailure::Call::transfer, false};
    }
  } catch (const std::bad_alloc&) {
    roll_back_failed_update(fs, file, journal_path,
                            journal);  // no memory to find the journal's entry again
    throw;
  }
  return {};
}

std::unique_ptr<HostFile> keeping_writes(std::unique_ptr<HostFile> file) {
  return std::make_unique<KeptWritesFile>(std::move(file));
}

}  // namespace rt
