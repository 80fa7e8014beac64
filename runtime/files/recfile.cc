// Record files: the file table, the record buffers with their field variables, and the one
// positioned transfer per get or put.  Host failures become run-time errors through the one
// table below, those of the journal's work (rollback.h) among them.
#include "runtime/files/recfile.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "runtime/base/error.h"
#include "runtime/base/notes.h"
#include "runtime/files/file_state.h"
#include "runtime/files/journal.h"
#include "runtime/files/normalize_path.h"
#include "runtime/files/rollback.h"

namespace rt {

namespace {

constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFu;

// What a host failure means depends on the operation it stopped.
enum class Operation { open, create, transfer, length };

// The run-time error of each host failure, by operation: the open of an existing file (after
// the access fallback), the create of a missing one, a get, put or close, and the length.
// Failures of the storage device give the same error in every operation.
struct FailureErrors {
  HostFailure failure;
  int open, create, transfer, length;
};
// clang-format off
constexpr FailureErrors kFailureErrors[] = {
    {HostFailure::not_found,        err::path_file_access_error, err::path_file_access_error, err::path_file_access_error, err::bad_record_number},
    {HostFailure::path_not_found,   err::path_not_found,         err::path_file_access_error, err::path_file_access_error, err::bad_record_number},
    {HostFailure::access_refused,   err::path_file_access_error, err::path_file_access_error, err::path_file_access_error, err::bad_record_number},
    {HostFailure::directory_full,   err::path_file_access_error, err::too_many_files,         err::path_file_access_error, err::bad_record_number},
    {HostFailure::no_handles,       err::path_file_access_error, err::path_file_access_error, err::path_file_access_error, err::bad_record_number},
    {HostFailure::position_refused, err::path_file_access_error, err::path_file_access_error, err::bad_record_number,      err::bad_record_number},
    {HostFailure::sharing_conflict, err::permission_denied,      err::permission_denied,      err::permission_denied,      err::permission_denied},
    {HostFailure::write_protected,  err::permission_denied,      err::permission_denied,      err::permission_denied,      err::permission_denied},
    {HostFailure::no_such_unit,     err::device_unavailable,     err::device_unavailable,     err::device_unavailable,     err::device_unavailable},
    {HostFailure::not_ready,        err::disk_not_ready,         err::disk_not_ready,         err::disk_not_ready,         err::disk_not_ready},
    {HostFailure::unknown_media,    err::disk_media_error,       err::disk_media_error,       err::disk_media_error,       err::disk_media_error},
    {HostFailure::write_fault,      err::device_fault,           err::device_fault,           err::device_fault,           err::device_fault},
    {HostFailure::device_failure,   err::device_io_error,        err::device_io_error,        err::device_io_error,        err::device_io_error},
    {HostFailure::out_of_memory,    err::out_of_memory,          err::out_of_memory,          err::out_of_memory,          err::out_of_memory},
    {HostFailure::disk_full,        err::path_file_access_error, err::too_many_files,         err::disk_full,              err::bad_record_number},
    {HostFailure::planted_link,     err::path_file_access_error, err::path_file_access_error, err::path_file_access_error, err::bad_record_number},
    {HostFailure::other,            err::path_file_access_error, err::path_file_access_error, err::path_file_access_error, err::bad_record_number},
};
// clang-format on

int error_for(HostFailure failure, Operation operation) {
  const FailureErrors* row = &kFailureErrors[std::size(kFailureErrors) - 1];  // other
  for (const FailureErrors& entry : kFailureErrors)
    if (entry.failure == failure) row = &entry;
  switch (operation) {
    case Operation::open: return row->open;
    case Operation::create: return row->create;
    case Operation::transfer: return row->transfer;
    case Operation::length: return row->length;
  }
  return row->open;
}

}  // namespace

int error_of_change(HostFailure failure) {
  if (failure == HostFailure::disk_full) return err::disk_full;
  return error_for(failure, Operation::create);
}

namespace {

// The error of a host failure names the host call behind it, when the host noted one during
// this operation (each operation begins by forgetting the last one).
[[noreturn]] void raise_host_failure(HostFailure failure, Operation operation) {
  raise_host_error(error_for(failure, operation));
}

// A file that may not be written through a link someone may have planted is still opened for
// reading: its refusal is told when a write is tried.
bool is_refusal(HostFailure failure) {
  return failure == HostFailure::access_refused || failure == HostFailure::sharing_conflict ||
         failure == HostFailure::write_protected || failure == HostFailure::planted_link;
}

// Opens `path` with the first access the host grants: read/write, write-only, read-only.
// nullptr with the failure of the last attempt; a failure other than a refusal ends the
// attempts at once.
// `refusal` is the system's reason for refusing read/write access, when a lesser access was
// granted (0 otherwise): a write to the file meets it later.  With `lesser_only` read/write
// access has been refused already, for the reason `first_refusal`, and only the lesser ones are
// tried.
std::unique_ptr<HostFile> open_granted(const NormalizedPath& path, HostAccess& access,
                                       HostFailure& failure, int* refusal = nullptr,
                                       bool lesser_only = false, int first_refusal = 0) {
  constexpr HostAccess kOrder[] = {HostAccess::read_write, HostAccess::write_only,
                                   HostAccess::read_only};
  HostFileSystem& fs = host_file_system();
  for (const HostAccess tried : kOrder) {
    if (lesser_only && tried == HostAccess::read_write) continue;
    failure = HostFailure::none;
    if (std::unique_ptr<HostFile> file = fs.open(path, tried, failure)) {
      access = tried;
      if (refusal != nullptr) *refusal = first_refusal;
      return file;
    }
    if (!is_refusal(failure)) break;
    if (tried == HostAccess::read_write && noted_host_call() != nullptr)
      first_refusal = noted_host_call()->error_code;
  }
  return nullptr;
}

// Opens the file, creating it first when the host says it does not exist (`created` is then
// set).  The create hands back the new file opened for reading and writing where the host
// grants that; else the lesser accesses are tried as for a file that was there.
std::unique_ptr<HostFile> open_or_create(const NormalizedPath& path, HostAccess& access,
                                         bool& created, int& refusal) {
  HostFailure failure = HostFailure::none;
  std::unique_ptr<HostFile> file = open_granted(path, access, failure, &refusal);
  if (file == nullptr && failure == HostFailure::not_found) {
    failure = HostFailure::none;
    bool made = false;
    file = host_file_system().create_and_open(path, HostAccess::read_write, failure, made);
    if (!made) raise_host_failure(failure, Operation::create);
    created = true;
    if (file != nullptr) {
      access = HostAccess::read_write;
      refusal = 0;
    } else if (is_refusal(failure)) {
      const int first_refusal = noted_host_call() != nullptr ? noted_host_call()->error_code : 0;
      file = open_granted(path, access, failure, &refusal, true, first_refusal);
    }
  }
  if (file == nullptr) raise_host_failure(failure, Operation::open);
  return file;
}

// A file that does not exist, opened for reading only: it reads as an empty file, refuses every
// write and leaves nothing behind.
class MissingHostFile final : public HostFile {
 public:
  long read_at(std::uint64_t, char*, std::size_t, HostFailure&) override { return 0; }
  long write_at(std::uint64_t, const char*, std::size_t, HostFailure& failure) override {
    failure = HostFailure::access_refused;
    return -1;
  }
  std::int64_t size(HostFailure&) override { return 0; }
  bool truncate(std::uint64_t, HostFailure& failure) override {
    failure = HostFailure::access_refused;
    return false;
  }
  bool sync(SyncScope, HostFailure&) override { return true; }
  HostLock lock() override { return HostLock::taken; }  // nobody can change what is not there
  std::string host_name() const override { return {}; }
  std::string identity(HostFailure&) override { return {}; }
  bool close(HostFailure&) override { return true; }
};

// Opens the file for reading only; a missing one is nullptr with `missing` set and no failure,
// never created.  A missing file that the open of a real run could not create fails as that
// create would.  nullptr with the run-time error of the failure in `error` otherwise.
std::unique_ptr<HostFile> find_for_reading(const NormalizedPath& path, bool& missing, int& error) {
  HostFailure failure = HostFailure::none;
  std::unique_ptr<HostFile> file = host_file_system().open(path, HostAccess::read_only, failure);
  if (file == nullptr && failure == HostFailure::not_found) {
    failure = HostFailure::none;
    if (!host_file_system().can_create(path, failure)) {
      error = error_for(failure, Operation::create);
      return nullptr;
    }
    missing = true;
    return nullptr;
  }
  if (file == nullptr) error = error_for(failure, Operation::open);
  return file;
}

// Opens the file for reading only; a missing one is a MissingHostFile, never created (`missing`
// is then set).  Raises as find_for_reading fails.
std::unique_ptr<HostFile> open_reading_only(const NormalizedPath& path, bool& missing) {
  int error = 0;
  std::unique_ptr<HostFile> file = find_for_reading(path, missing, error);
  if (error != 0) raise_host_error(error);
  if (file != nullptr) return file;
  try {
    return std::make_unique<MissingHostFile>();
  } catch (const std::bad_alloc&) {
    raise_error(err::out_of_memory);
  }
}

RecordFile& find_open(std::int16_t number, int error_when_closed) {
  RecordFile* file = file_table().find(number);
  if (file == nullptr) raise_error(error_when_closed);
  return *file;
}

// The 0-based index of the 1-based record number `record`; raises `bad_record_number` below 1.
std::uint32_t record_index(std::int32_t record) {
  if (record <= 0) raise_error(err::bad_record_number);
  return static_cast<std::uint32_t>(record - 1);
}

// A short write means the disk is full: the file is closed first, as a close closes it, and a
// refusal of that close has the same cause and is not reported over the full disk.
// The error names the write that stopped short (or that refused close).
[[noreturn]] void close_as_full(RecordFile& file) {
  file_table().release(file.number());
  raise_host_error(err::disk_full);
}

// Writes the next record of `file`; a short write closes it (close_as_full).
void write_or_close(RecordFile& file) {
  if (!file.write_next()) close_as_full(file);
}

// The note for a close that failed after the file's update had been made durable.
void note_late_close_failure(const RecordFile& file, HostFailure failure) noexcept {
  try {
    add_note("Closing " + file.host_name() + " failed (" +
             std::string(error_text(error_for(failure, Operation::transfer))) +
             ") after its update was made durable; the update stands.");
  } catch (const std::bad_alloc&) {
    // With no memory even for the note, the update still stands.
  }
}

}  // namespace

// ---- RecordFile -------------------------------------------------------------------------

RecordFile::RecordFile(std::uint8_t number, NormalizedPath&& path, std::unique_ptr<HostFile> host,
                       HostAccess access, Mode mode, std::uint16_t record_length)
    : number_(number),
      where_(std::move(path)),
      host_(std::move(host)),
      access_(access),
      mode_(mode),
      record_length_(record_length),
      long_buffer_(record_length > kKeptRecordLength ? std::make_unique<char[]>(record_length)
                                                     : nullptr),
      buffer_(long_buffer_ ? long_buffer_.get() : kept_buffer_) {}

void RecordFile::define_fields(std::initializer_list<std::pair<std::int16_t, TextVar*>> fields) {
  std::uint16_t offset = 0;
  for (const auto& [width, var] : fields) {
    if (width < 0) raise_error(err::illegal_function_call);
    if (width > record_length_ - offset) raise_error(err::field_overflow);
    fields_.bind(*var, buffer_ + offset, static_cast<std::uint16_t>(width));
    offset = static_cast<std::uint16_t>(offset + width);
  }
}

void RecordFile::read_next() {
  forget_failed_host_call();
  std::uint64_t offset = std::uint64_t{next_record_} * record_length_;
  if (offset > kMaxOffset)
    raise_explained_error(err::bad_record_number, host_name(),
                          "4 GiB or more: its records beyond the 32-bit byte offset cannot be "
                          "read; nothing was written (delete or split the file)");
  HostFailure failure = HostFailure::none;
  long n = host_->read_at(offset, buffer_, record_length_, failure);
  if (n < 0) {
    // The host refuses a read of a file opened write-only for the reason it refused read
    // access at the open.
    if (access_ == HostAccess::write_only && failure == HostFailure::access_refused)
      note_failed_host_call(host_name(), access_refusal_);
    raise_host_failure(failure, Operation::transfer);
  }
  if (n < record_length_) std::memset(buffer_ + n, 0, static_cast<std::size_t>(record_length_ - n));
  if (const HeldRecord* record = held(next_record_))
    std::memcpy(buffer_, record->bytes.get(), record_length_);
  ++next_record_;
}

bool RecordFile::write_next() {
  forget_failed_host_call();
  std::uint64_t offset = std::uint64_t{next_record_} * record_length_;
  if (offset > kMaxOffset) raise_error(err::bad_record_number);
  if (holding()) {
    hold_buffer();
    ++next_record_;
    return true;
  }
  HostFailure failure = HostFailure::none;
  long n = host_->write_at(offset, buffer_, record_length_, failure);
  if (n < 0) refuse_write(failure);
  if (n < record_length_) return false;
  ++next_record_;
  return true;
}

// A refused write; when the file could only be read because of a link that another user may
// have planted, the operator is told why.
void RecordFile::refuse_write(HostFailure failure) {
  if (std::string why = host_->write_refusal(); !why.empty()) add_note(std::move(why));
  raise_host_failure(failure, Operation::transfer);
}

std::int64_t RecordFile::length() {
  forget_failed_host_call();
  HostFailure failure = HostFailure::none;
  std::int64_t size = host_->size(failure);
  if (size < 0) raise_host_failure(failure, Operation::length);
  for (const HeldRecord& record : held_)
    size = std::max(size,
                    static_cast<std::int64_t>((std::uint64_t{record.index} + 1) * record_length_));
  return size;
}

RecordFile::HeldRecord* RecordFile::held(std::uint32_t index) noexcept {
  for (HeldRecord& record : held_)
    if (record.index == index) return &record;
  return nullptr;
}

// A put while puts are held: the buffer's bytes are kept for the next record, replacing what an
// earlier put of the same record kept.  The file itself is not touched.
void RecordFile::hold_buffer() {
  if (access_ == HostAccess::read_only && !never_writes_puts()) {
    // The write the host would refuse, for the reason it refused read/write access at the open
    // (a mode without write permission, a file system mounted read-only, a planted link: then
    // the link is named, not the file behind it).
    const std::string link = host_->refused_link();
    note_failed_host_call(link.empty() ? host_name() : link, access_refusal_);
    refuse_write(HostFailure::access_refused);
  }
  HeldRecord* record = held(next_record_);
  if (record == nullptr) {
    held_.push_back({next_record_, std::make_unique<char[]>(record_length_)});
    record = &held_.back();
  }
  std::memcpy(record->bytes.get(), buffer_, record_length_);
  puts_ = Puts::held;
}

namespace {

void note_unused_journal(const std::string& journal_name, const std::optional<Journal>& journal,
                         const std::string& file_name) {
  if (journal) {
    add_note(journal_name + " does not match " + file_name +
             ", which has changed since its update began, and was removed unused.");
  } else {
    add_note(journal_name + " was cut short before its update began and was removed unused.");
  }
}

}  // namespace

// The run-time error of a failure of the journal's work, raised as for the call that failed.
[[noreturn]] void raise_journal_failure(const JournalFailure& failure) {
  raise_host_failure(failure.failure, failure.call == JournalFailure::Call::size
                                          ? Operation::length
                                          : Operation::transfer);
}

std::string RecordFile::roll_back_journal() {
  HostFileSystem& fs = host_file_system();
  const NormalizedPath path = journal_path(where_);
  HostFailure failure = HostFailure::none;
  std::unique_ptr<HostFile> file = fs.open(path, HostAccess::read_only, failure);
  if (file == nullptr) {
    if (failure == HostFailure::not_found) return {};
    raise_host_failure(failure, Operation::open);
  }
  // A journal reached through a link that another user may have planted is named by the link:
  // what is removed is the link, never the file behind it.
  std::string name = file->refused_link();
  if (name.empty()) name = file->host_name();
  std::string bytes;
  if (const JournalFailure read = read_journal(*file, bytes)) raise_journal_failure(read);
  if (!file->close(failure)) raise_host_failure(failure, Operation::transfer);
  file.reset();
  std::optional<Journal> journal;
  if (static_cast<std::int64_t>(bytes.size()) <= kMaxJournalSize) journal = decode_journal(bytes);
  bool matches = false;
  if (journal)
    if (const JournalFailure check = journal_matches(*host_, *journal, matches))
      raise_journal_failure(check);
  if (reading_only()) {
    if (!matches) return {};
    // Rolled back onto a view that keeps the writes: the gets read the file as the rollback
    // will leave it, and nothing reaches the file.
    host_ = keeping_writes(std::move(host_));
    if (const JournalFailure rollback = roll_back(*host_, *journal, OnFailure::stop))
      raise_journal_failure(rollback);
    return name;
  }
  if (!matches) {
    if (!fs.remove(path, failure)) raise_host_failure(failure, Operation::transfer);
    note_unused_journal(name, journal, host_->host_name());
    return {};
  }
  // The journal is removed only once the file is back as it holds it and synced.
  if (const JournalFailure rollback = roll_back(*host_, *journal, OnFailure::stop))
    raise_journal_failure(rollback);
  if (!fs.remove(path, failure)) raise_host_failure(failure, Operation::transfer);
  return name;
}

RecordFile::HeldWrite RecordFile::write_held() {
  if (held_.empty() || never_writes_puts()) return HeldWrite::done;
  std::vector<JournalRecord> records;
  records.reserve(held_.size());
  for (const HeldRecord& record : held_)
    records.push_back({std::uint64_t{record.index} * record_length_,
                       {},
                       std::string(record.bytes.get(), record_length_)});
  const SyncScope scope =
      mode_ == Mode::update_created ? SyncScope::file_and_directory : SyncScope::data;
  if (const JournalFailure failure = write_journalled(
          host_file_system(), *host_, journal_path(where_), std::move(records), scope)) {
    if (failure.short_write) return HeldWrite::short_write;
    raise_journal_failure(failure);
  }
  held_.clear();
  puts_ = Puts::durable;
  return HeldWrite::done;
}

std::vector<std::pair<std::uint32_t, std::string_view>> RecordFile::held_records() const {
  std::vector<std::pair<std::uint32_t, std::string_view>> records;
  records.reserve(held_.size());
  for (const HeldRecord& record : held_)
    records.emplace_back(record.index, std::string_view(record.bytes.get(), record_length_));
  return records;
}

std::string_view RecordFile::base_name() const noexcept {
  const std::string_view path = where_.path;
  const std::size_t separator = path.find_last_of("\\:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

HostFailure RecordFile::close_host() noexcept {
  HostFailure failure = HostFailure::none;
  if (host_->close(failure)) return HostFailure::none;
  return failure == HostFailure::none ? HostFailure::other : failure;
}

// ---- FileTable --------------------------------------------------------------------------

FileTable& file_table() noexcept { return file_state().table; }

FileTable::FileTable() noexcept = default;
FileTable::~FileTable() = default;

RecordFile* FileTable::find(std::int16_t number) noexcept {
  if (number < 1 || number > 255) return nullptr;
  return slots_[number].get();
}

int FileTable::open_count() const noexcept {
  return static_cast<int>(std::count_if(std::begin(slots_), std::end(slots_),
                                        [](const auto& slot) { return slot != nullptr; }));
}

void FileTable::insert(std::unique_ptr<RecordFile> file) noexcept {
  const std::uint8_t number = file->number();
  slots_[number] = std::move(file);
}

HostFailure FileTable::release(std::uint8_t number) noexcept {
  std::unique_ptr<RecordFile> file = remove(number);
  file->detach_all();
  return file->close_host();
}

std::unique_ptr<RecordFile> FileTable::remove(std::uint8_t number) noexcept {
  return std::move(slots_[number]);
}

// ---- Operations -------------------------------------------------------------------------

namespace {

// How a file is opened: for reading and writing, for reading only, or for reading only with
// every put held and never written (a run that changes nothing).
enum class Opening { update, reading, unwritten };

void open_record_file(std::string_view name, std::int16_t number, std::int16_t record_length,
                      Opening opening) {
  forget_failed_host_call();
  if (name.empty()) raise_error(err::bad_file_name_or_number);
  NormalizedPath path = normalize_path(name);
  if (number < 1 || number > 255) raise_error(err::bad_file_name_or_number);
  if (file_table().find(number) != nullptr) raise_error(err::file_already_open);
  if (record_length == kDefaultRecordLengthRequest) record_length = kDefaultRecordLength;
  if (record_length <= 0) raise_error(err::illegal_function_call);
  if (path.is_device) raise_error(err::device_unavailable);
  HostAccess access = HostAccess::read_only;
  bool created = false;
  bool missing = false;
  int access_refusal = 0;
  std::unique_ptr<HostFile> host;
  if (opening != Opening::update) {
    host = open_reading_only(path, missing);
  } else {
    access = HostAccess::read_write;
    host = open_or_create(path, access, created, access_refusal);
  }
  try {
    using Mode = RecordFile::Mode;
    Mode mode = created ? Mode::update_created : Mode::update;
    if (opening == Opening::reading) mode = missing ? Mode::reading_missing : Mode::reading;
    if (opening == Opening::unwritten) mode = missing ? Mode::unwritten_missing : Mode::unwritten;
    auto file = std::make_unique<RecordFile>(static_cast<std::uint8_t>(number), std::move(path),
                                             std::move(host), access, mode,
                                             static_cast<std::uint16_t>(record_length));
    file->set_access_refusal(access_refusal);
    file_table().insert(std::move(file));
  } catch (const std::bad_alloc&) {
    raise_error(err::out_of_memory);  // the host file, if still held, is closed on the way out
  }
}

}  // namespace

void set_file_mode(FileMode mode) noexcept { file_table().set_mode(mode); }

FileMode file_mode() noexcept { return file_table().mode(); }

void open_random(std::string_view name, std::int16_t number, std::int16_t record_length) {
  // A run that changes nothing reads its files as a run that updates them would, and keeps what
  // it would write.
  const bool changes_nothing = file_table().mode() == FileMode::change_nothing;
  open_record_file(name, number, record_length,
                   changes_nothing ? Opening::unwritten : Opening::update);
}

void open_for_reading(std::string_view name, std::int16_t number, std::int16_t record_length) {
  open_record_file(name, number, record_length, Opening::reading);
}

void define_field(std::int16_t number,
                  std::initializer_list<std::pair<std::int16_t, TextVar*>> fields) {
  find_open(number, err::bad_file_mode).define_fields(fields);
}

void get_record(std::int16_t number) {
  find_open(number, err::bad_file_name_or_number).read_next();
}

void get_record(std::int16_t number, std::int32_t record) {
  const std::uint32_t index = record_index(record);
  RecordFile& file = find_open(number, err::bad_file_name_or_number);
  file.set_next_record(index);
  file.read_next();
}

void put_record(std::int16_t number) {
  write_or_close(find_open(number, err::bad_file_name_or_number));
}

void put_record(std::int16_t number, std::int32_t record) {
  const std::uint32_t index = record_index(record);
  RecordFile& file = find_open(number, err::bad_file_name_or_number);
  file.set_next_record(index);
  write_or_close(file);
}

void hold_puts(std::int16_t number) { find_open(number, err::bad_file_name_or_number).hold_puts(); }

void write_held_records(std::int16_t number) {
  forget_failed_host_call();
  RecordFile& file = find_open(number, err::bad_file_name_or_number);
  if (file.write_held() == RecordFile::HeldWrite::short_write) close_as_full(file);
}

std::vector<KeptRecord> held_records(std::int16_t number) {
  const RecordFile& file = find_open(number, err::bad_file_name_or_number);
  try {
    std::vector<KeptRecord> records;
    for (const auto& [index, bytes] : file.held_records())
      records.push_back({static_cast<std::int32_t>(index + 1), std::string(bytes)});
    return records;
  } catch (const std::bad_alloc&) {
    raise_error(err::out_of_memory);
  }
}

std::string file_base_name(std::int16_t number) {
  return std::string(find_open(number, err::bad_file_name_or_number).base_name());
}

std::string roll_back_journal(std::int16_t number) {
  return find_open(number, err::bad_file_name_or_number).roll_back_journal();
}

HostLock lock_file(std::int16_t number) {
  return find_open(number, err::bad_file_name_or_number).lock();
}

std::vector<std::string> directory_entries(std::string_view name,
                                           const std::function<bool(std::string_view)>& keep) {
  std::string directory(name.empty() ? std::string_view(".") : name);
  if (!is_path_separator(directory.back()) && directory.back() != ':') directory += '\\';
  return host_file_system().entries_of(normalize_path(directory), keep);
}

std::string file_host_name(std::int16_t number) {
  return find_open(number, err::bad_file_name_or_number).host_name();
}

int reading_open_error(std::string_view name, bool& missing) {
  forget_failed_host_call();
  missing = false;
  if (name.empty()) return err::bad_file_name_or_number;
  const NormalizedPath path = normalize_path(name);
  if (path.is_device) return err::device_unavailable;
  int error = 0;
  std::unique_ptr<HostFile> file = find_for_reading(path, missing, error);
  HostFailure failure = HostFailure::none;
  if (file != nullptr && !file->close(failure)) return error_for(failure, Operation::transfer);
  return error;
}

bool file_missing(std::int16_t number) {
  return find_open(number, err::bad_file_name_or_number).missing();
}

std::int64_t file_length(std::int16_t number) {
  return find_open(number, err::bad_file_name_or_number).length();
}

void close_file(std::initializer_list<std::int16_t> numbers) {
  forget_failed_host_call();
  // Every named file is closed even when the host refuses one close; the first refusal is
  // raised afterwards.
  HostFailure first = HostFailure::none;
  // A file whose update was made durable is not failed by its close any more: that is noted.
  auto close_one = [&first](int number) {
    if (file_table().find(static_cast<std::int16_t>(number)) == nullptr) return;
    std::unique_ptr<RecordFile> file = file_table().remove(static_cast<std::uint8_t>(number));
    file->detach_all();
    const HostFailure failure = file->close_host();
    if (failure != HostFailure::none && file->durable()) {
      note_late_close_failure(*file, failure);
    } else if (first == HostFailure::none) {
      first = failure;
    }
  };
  if (numbers.size() == 0) {
    for (int number = 1; number <= 255; ++number) close_one(number);
  } else {
    for (std::int16_t number : numbers) close_one(number);
  }
  if (first != HostFailure::none) raise_host_failure(first, Operation::transfer);
}

void close_all_files() { close_file({}); }

}  // namespace rt
