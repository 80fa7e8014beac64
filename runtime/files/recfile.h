// Record files: files opened under a number from 1 to 255 and addressed as fixed-length
// records of raw bytes through one record buffer, with text variables bound onto slices of that
// buffer.  Every name is normalised to an upper-case drive-letter path with 8.3 components
// (normalize_path.h) before it reaches the file system.  There is no read-ahead, no
// write-behind and no cache: each get or put is one positioned transfer of one record.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/files/file_table.h"
#include "runtime/files/host_files.h"
#include "runtime/values/text.h"

namespace rt {

/// The record length that asks `open_random` for the default, and the default it gives.
inline constexpr std::int16_t kDefaultRecordLengthRequest = -1;
inline constexpr std::int16_t kDefaultRecordLength = 128;

/// One open file of the `FileTable`.
class RecordFile {
 public:
  /// How the file was opened, in the combinations that exist.
  enum class Mode {
    update,             // for reading and writing, the file there already
    update_created,     // for reading and writing, the file made by the open
    reading,            // for reading only: every put is refused
    reading_missing,    // for reading only, the file not there: it reads as empty and stays missing
    unwritten,          // for reading only, every put held and never written: the file of a run
                        // that changes nothing (FileMode::change_nothing)
    unwritten_missing,  // the same, the file not there
  };

  RecordFile(std::uint8_t number, NormalizedPath&& path, std::unique_ptr<HostFile> host,
             HostAccess access, Mode mode, std::uint16_t record_length);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  std::uint8_t number() const noexcept { return number_; }
  const std::string& path() const noexcept { return where_.path; }
  /// The access the host granted: the first of read/write, write-only, read-only it allowed.
  HostAccess access() const noexcept { return access_; }
  std::uint16_t record_length() const noexcept { return record_length_; }
  std::uint32_t next_record() const noexcept { return next_record_; }
  std::string_view buffer() const noexcept { return {buffer_, record_length_}; }

  /// Binds the variables to consecutive slices of the buffer, in order: (width, variable)
  /// pairs.  Raises `illegal_function_call` (negative width), `field_overflow` (past the end of the
  /// record), `out_of_memory`; pairs bound before a failing pair stay bound.
  void define_fields(std::initializer_list<std::pair<std::int16_t, TextVar*>> fields);
  /// Every field variable becomes an empty ordinary text.
  void detach_all() noexcept { fields_.detach_all(); }
  /// Makes the 0-based `index` the record that the next transfer reads or writes.
  void set_next_record(std::uint32_t index) noexcept { next_record_ = index; }
  /// Reads the next record into the buffer, zero-filling what lies past the end, and moves on.
  /// Raises `bad_record_number`, `permission_denied`, `path_file_access_error` and the device
  /// errors.
  void read_next();
  /// Writes the buffer as the next record and moves on; false, without moving on, when the host
  /// wrote fewer bytes.  While puts are held, keeps a copy of the buffer instead
  /// (`path_file_access_error` for a file opened read-only, as the host would refuse the write).
  /// Raises `bad_record_number`, `permission_denied`, `path_file_access_error` and the device
  /// errors.
  [[nodiscard]] bool write_next();
  /// The host file's length in bytes, the held records included.  Raises `bad_record_number`,
  /// `permission_denied` and the device errors.
  std::int64_t length();
  /// Closes the host file; the failure, or HostFailure::none.  Held records are dropped.
  HostFailure close_host() noexcept;

  /// The system's reason for refusing read/write access at the open, when a lesser access was
  /// granted: the reason a read of a write-only file or a write of a read-only one is refused.
  void set_access_refusal(int error_code) noexcept { access_refusal_ = error_code; }
  Mode mode() const noexcept { return mode_; }
  /// Whether the file was opened for reading only (by open_for_reading or a run that changes
  /// nothing).
  bool reading_only() const noexcept {
    return mode_ != Mode::update && mode_ != Mode::update_created;
  }
  /// Whether every put is held and none ever written, although the file is open for reading
  /// only: the file of a run that changes nothing.
  bool never_writes_puts() const noexcept {
    return mode_ == Mode::unwritten || mode_ == Mode::unwritten_missing;
  }
  /// The records held back, with their 0-based indexes, in the order of their first put.
  std::vector<std::pair<std::uint32_t, std::string_view>> held_records() const;
  /// Whether the file did not exist when it was opened for reading only: it reads as an empty
  /// file and stays missing.
  bool missing() const noexcept {
    return mode_ == Mode::reading_missing || mode_ == Mode::unwritten_missing;
  }
  /// Rolls back an unfinished update that a journal beside the file shows: see
  /// rt::roll_back_journal.
  std::string roll_back_journal();
  /// Whether the open made the file, which did not exist before it.
  bool created() const noexcept { return mode_ == Mode::update_created; }
  /// Holds back every put from now on, until write_held.
  void hold_puts() noexcept {
    if (puts_ == Puts::at_once) puts_ = Puts::held;
  }
  /// Whether puts are held back rather than written at once.
  bool holding() const noexcept { return never_writes_puts() || puts_ != Puts::at_once; }
  /// Whether the held records have been written and made durable, with no put since.
  bool durable() const noexcept { return puts_ == Puts::durable; }
  /// How write_held ended when it did not raise.
  enum class HeldWrite { done, short_write };
  /// Writes the held records and syncs the file, under a journal written and synced before the
  /// first of them and removed after the sync.  On a short write, and before raising any
  /// failure, the file is rolled back from the journal; a rollback that fails too leaves the
  /// journal for the next run (short_write: the caller closes the file and reports the full
  /// disk).  Raises `bad_record_number`, `permission_denied`, `path_file_access_error`,
  /// `disk_full` and the device errors.
  HeldWrite write_held();
  /// An exclusive lock on the file for as long as it stays open, without waiting.  A file open
  /// for reading only is changed by no one through it: nothing is taken, and it counts as taken.
  HostLock lock() { return reading_only() ? HostLock::taken : host_->lock(); }
  /// The file's own name, the last component of its path ("VELDOR.BBS").
  std::string_view base_name() const noexcept;
  /// The file's full name on the host.
  std::string host_name() const { return host_->host_name(); }

 private:
  std::uint8_t number_;
  NormalizedPath where_;
  std::unique_ptr<HostFile> host_;
  HostAccess access_;
  Mode mode_;
  std::uint16_t record_length_;
  // A record of up to kKeptRecordLength bytes (a log's and the screen's lines) is kept
  // in the file's own storage, so that an open takes no heap block for it; a longer one is
  // allocated.  `buffer_` is the one in use.
  static constexpr std::uint16_t kKeptRecordLength = 80;
  char kept_buffer_[kKeptRecordLength] = {};
  std::unique_ptr<char[]> long_buffer_;
  char* buffer_;
  std::uint32_t next_record_ = 0;
  int access_refusal_ = 0;
  // What becomes of a put: written at once; held until write_held; or held, and everything held
  // so far written and made durable, with no put since.
  enum class Puts { at_once, held, durable };
  Puts puts_ = Puts::at_once;
  struct HeldRecord {
    std::uint32_t index;
    std::unique_ptr<char[]> bytes;
  };
  std::vector<HeldRecord> held_;  // in the order of their first put
  FieldSet fields_;               // last: its variables let go of the buffer before the buffer goes

  HeldRecord* held(std::uint32_t index) noexcept;
  [[noreturn]] void refuse_write(HostFailure failure);
  void hold_buffer();
};

/// The file table of the file state in use.
FileTable& file_table() noexcept;

/// Sets the mode that `open_random` opens the files of the run in from now on (see FileMode);
/// the files already open keep theirs.  A program's procedure sets it before its first open.
void set_file_mode(FileMode mode) noexcept;
FileMode file_mode() noexcept;

/// Opens `name` as record file `number` with records of `record_length` bytes
/// (`kDefaultRecordLengthRequest` for `kDefaultRecordLength`).  A missing file is created empty;
/// access falls back from read/write to write-only to read-only.  In FileMode::change_nothing it
/// opens as `open_for_reading` does, and the file holds its puts unwritten (see FileMode).  Raises,
/// in the order of its checks: `bad_file_name_or_number` (empty name), `bad_file_name` and
/// `device_unavailable` (as `normalize_path`), `bad_file_name_or_number` (number outside 1-255),
/// `file_already_open`, `illegal_function_call` (record length below 1), `device_unavailable` (a
/// device name); then the host's `path_not_found`, `permission_denied`, `path_file_access_error`,
/// `too_many_files`, and `device_unavailable`, `disk_not_ready`, `disk_media_error`,
/// `device_fault`, `device_io_error` for failures of the storage device; `out_of_memory` when
/// memory runs out.
void open_random(std::string_view name, std::int16_t number, std::int16_t record_length);

/// Opens `name` as `open_random` does, with its checks and errors, but for reading only and
/// never creating it: a missing file reads as an empty one and stays missing, unless
/// `open_random` could not create it (a directory this process may not write): then the error
/// that create would raise (`path_file_access_error`, `permission_denied`).  Every put to it
/// is refused (`path_file_access_error`).  What a run that must change nothing opens its files
/// with.
void open_for_reading(std::string_view name, std::int16_t number, std::int16_t record_length);

/// What `open_for_reading` of `name` would come to, found without opening it under a number
/// and without raising what the host says of the file: 0 when it opens, with `missing` set when
/// it is not there; else the run-time error it would raise, with the host call behind it noted
/// (noted_host_call).  A name that normalisation refuses, and a shortage of memory, raise as
/// `open_for_reading` raises them.
int reading_open_error(std::string_view name, bool& missing);

/// Whether the open file `number`, opened with `open_for_reading`, did not exist: what a lookup
/// that must leave no file behind tells a missing file from an empty one by.  Raises
/// `bad_file_name_or_number` when the file is not open.
bool file_missing(std::int16_t number);

/// Binds text variables to consecutive slices of the record buffer, in order: (width, variable)
/// pairs.  Raises `bad_file_mode` (file not open), `illegal_function_call` (negative width),
/// `field_overflow`, `out_of_memory`; pairs bound before a failing pair stay bound.
void define_field(std::int16_t number,
                  std::initializer_list<std::pair<std::int16_t, TextVar*>> fields);

/// Reads the next record (or record `record`) into the buffer; bytes past the end of the file
/// read as zero.  Raises `bad_record_number`, `bad_file_name_or_number`, `permission_denied`,
/// `path_file_access_error`, and `device_unavailable`, `disk_not_ready`, `disk_media_error`,
/// `device_fault`, `device_io_error` for failures of the storage device.
void get_record(std::int16_t number);
void get_record(std::int16_t number, std::int32_t record);

/// Writes the buffer as the next record (or record `record`).  Raises `bad_record_number`,
/// `bad_file_name_or_number`, `permission_denied`, `path_file_access_error`, the device errors as
/// `get_record`, and `disk_full` after closing the file when the host wrote fewer bytes than a
/// record.
void put_record(std::int16_t number);
void put_record(std::int16_t number, std::int32_t record);

/// Holds back the puts of the open file `number`: from now on a put is checked as a write would
/// be (`bad_record_number`; `path_file_access_error` for a file opened read-only) and kept in
/// memory, gets and `file_length` see what was put, and the file itself is not changed until
/// `write_held_records`.  Closing the file before that drops the held records, leaving the file as
/// it was.  Raises `bad_file_name_or_number`.
void hold_puts(std::int16_t number);

/// Writes the held records of file `number`, in the order they were first put, and makes them
/// durable: the file's data is synced, and a file that its open created is synced whole with
/// its directory.  Before the first of them, the old bytes they overwrite and the file's
/// length go into the file's journal (see roll_back_journal), which is synced with its
/// directory; after the sync the journal is removed and that synced.  Either all of them are
/// then in the file, or the failure is raised and the file is as it was, byte for byte and to
/// its length, or, when even the rollback failed, its journal stays for the next run's
/// roll_back_journal to put it back: `disk_full` after a short write or a sync without room
/// (the file closed first after a short write, as a put closes it), or the host's error as a
/// put gives it (`bad_record_number`, `permission_denied`, `path_file_access_error` and the
/// device errors).  A journal that cannot be written fails it in the same way before the file
/// is touched.  Raises `bad_file_name_or_number` when the file
/// is not open.  Once this has succeeded, a failure of the file's close is no longer an error: it
/// is noted on standard error at the end (notes.h).  A file opened in FileMode::change_nothing
/// is not touched: its records stay held.
void write_held_records(std::int16_t number);

/// A record held back by `hold_puts`: its record number (from 1) and its bytes.
struct KeptRecord {
  std::int32_t record;
  std::string bytes;
};

/// The records held back for the open file `number`, in the order of their first put: what a
/// run that changes nothing shows instead of writing.  Raises `bad_file_name_or_number`,
/// `out_of_memory`.
std::vector<KeptRecord> held_records(std::int16_t number);

/// The name of the open file `number` without its directory, as normalised ("VELDOR.BBS"), for
/// messages that name the file as the program does.  Raises `bad_file_name_or_number`.
std::string file_base_name(std::int16_t number);

/// Rolls back the unfinished update of the open file `number` that a journal left behind shows
/// (journal.h: the journal beside the file, of the same base name with the extension JNL): the
/// old bytes and the old length are put back and synced, and then the journal is removed and its
/// removal synced.  The journal's host name when one was rolled back, else "".  A journal cut
/// short, or one the file does not match (a file changed since its update began: a byte
/// where the update writes that is neither old nor new, or a length the update could not have
/// left), is removed unused, with a note (notes.h).  For a
/// file opened for reading only nothing is written or removed: the rollback is made only in
/// what the file's gets read and its length, and the journal's name is given back all the same
/// (a journal that would be removed unused is passed over).  A failure leaves the journal where
/// it is and raises the host's error as a put does (`disk_full` for a write that stopped
/// short, `path_file_access_error`, `permission_denied` and the device errors).  Raises
/// `bad_file_name_or_number` when the file is not open.
std::string roll_back_journal(std::int16_t number);

/// Takes an exclusive lock on the open file `number` for as long as it stays open, without
/// waiting: what became of it.  Raises `bad_file_name_or_number`.
HostLock lock_file(std::int16_t number);

/// The full host name of the open file `number`, for messages.  Raises `bad_file_name_or_number`.
std::string file_host_name(std::int16_t number);

/// The full host paths of the entries of the directory `name` (a DOS or Linux directory name;
/// empty: the current directory) whose names `keep` takes (every one without `keep`), found
/// as an open finds a file's directory; none when it cannot be found or listed.  Reads
/// nothing else and changes nothing.
std::vector<std::string> directory_entries(std::string_view name,
                                           const std::function<bool(std::string_view)>& keep = {});

/// The file's length in bytes.  Raises `bad_file_name_or_number`, `bad_record_number`,
/// `permission_denied` and the device errors as `get_record`.  The result is wide enough for any
/// host file, so that a log beyond 2 GiB is measured right; records beyond the 32-bit byte offset
/// still fail with `bad_record_number` when they are read.
std::int64_t file_length(std::int16_t number);

/// Closes the listed file numbers (numbers not open are passed over); an empty list closes
/// every open file.  Field variables of a closed file become empty texts.  When the host refuses
/// a close, raises its error as a get would (`path_file_access_error`, `permission_denied`,
/// `bad_record_number` or a device error) after every listed file is freed.
void close_file(std::initializer_list<std::int16_t> numbers);
void close_all_files();

/// The run-time error of a host failure that stopped a change of the file system (a create, a
/// rename, a removal, a sync): what the same failure gives a create.
int error_of_change(HostFailure failure);

}  // namespace rt
