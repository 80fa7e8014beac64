// Record files: files opened under a number from 1 to 255 and addressed as fixed-length
// records of raw bytes through one record buffer, with text variables bound onto slices of that
// buffer.  Every name is normalised to an upper-case drive-letter path with 8.3 components
// (normalize_path.h) before it reaches the file system.  There is no read-ahead, no
// write-behind and no cache: each get or put is one positioned transfer of one record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/host_files.h"
#include "runtime/text.h"

namespace rt {

/// The record length that asks `open_random` for the default, and the default it gives.
inline constexpr std::int16_t kDefaultRecordLengthRequest = -1;
inline constexpr std::int16_t kDefaultRecordLength = 128;

/// One open file of the `FileTable`.
class RecordFile {
 public:
  RecordFile(std::uint8_t number, std::string path, std::unique_ptr<HostFile> host,
             HostAccess access, std::uint16_t record_length);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  std::uint8_t number() const noexcept { return number_; }
  const std::string& path() const noexcept { return path_; }
  /// The access the host granted: the first of read/write, write-only, read-only it allowed.
  HostAccess access() const noexcept { return access_; }
  std::uint16_t record_length() const noexcept { return record_length_; }
  std::uint32_t next_record() const noexcept { return next_record_; }
  std::string_view buffer() const noexcept { return {buffer_.get(), record_length_}; }

  /// Binds the variables to consecutive slices of the buffer, in order: (width, variable)
  /// pairs.  Raises 5 (negative width), 50 (past the end of the record), 7 (out of memory);
  /// pairs bound before a failing pair stay bound.
  void define_fields(std::initializer_list<std::pair<std::int16_t, TextVar*>> fields);
  /// Every field variable becomes an empty ordinary text.
  void detach_all() noexcept { fields_.detach_all(); }
  /// Makes the 0-based `index` the record that the next transfer reads or writes.
  void set_next_record(std::uint32_t index) noexcept { next_record_ = index; }
  /// Reads the next record into the buffer, zero-filling what lies past the end, and moves on.
  /// Raises 63, 70, 75 and the device errors.
  void read_next();
  /// Writes the buffer as the next record and moves on; false, without moving on, when the host
  /// wrote fewer bytes.  Raises 63, 70, 75 and the device errors.
  bool write_next();
  /// The host file's length in bytes.  Raises 63, 70 and the device errors.
  std::int64_t length();
  /// Closes the host file; the failure, or HostFailure::none.
  HostFailure close_host() noexcept;

 private:
  std::uint8_t number_;
  std::string path_;
  std::unique_ptr<HostFile> host_;
  HostAccess access_;
  std::uint16_t record_length_;
  std::unique_ptr<char[]> buffer_;
  std::uint32_t next_record_ = 0;
  FieldSet fields_;  // last: its variables let go of the buffer before the buffer goes
};

/// The open files of the program, keyed by file number 1-255.
class FileTable {
 public:
  /// The open file under `number`, or nullptr (also for numbers outside 1-255).
  static RecordFile* find(std::int16_t number) noexcept;
  /// Number of open files.
  static int open_count() noexcept;
  /// Puts `file` into the slot of its number, which must be free.
  static void insert(std::unique_ptr<RecordFile> file) noexcept;
  /// Closes and frees the open file `number`: the slot is free and its field variables are
  /// empty afterwards, whatever the host said; the host's failure, or HostFailure::none.
  static HostFailure release(std::uint8_t number) noexcept;

 private:
  // Indexed by the file number itself; slot 0 stays empty.
  static std::unique_ptr<RecordFile> slots_[256];
};

/// Opens `name` as record file `number` with records of `record_length` bytes
/// (`kDefaultRecordLengthRequest` for `kDefaultRecordLength`).  A missing file is created empty;
/// access falls back from read/write to write-only to read-only.  Raises, in the order of its
/// checks: 52 (empty name), 64 and 68 (as `normalize_path`), 52 (number outside 1-255), 55 (already
/// open), 5 (record length below 1), 68 (a device name); then the host's 76, 70, 75, 67, and 68,
/// 71, 72, 25, 57 for failures of the storage device; 7 when memory runs out.
void open_random(std::string_view name, std::int16_t number, std::int16_t record_length);

/// Opens `name` as `open_random` does, with its checks and errors, but for reading only and
/// never creating it: a missing file reads as an empty one and stays missing.  Every put to it
/// is refused (75).  What a run that must change nothing opens its files with.
void open_for_reading(std::string_view name, std::int16_t number, std::int16_t record_length);

/// Binds text variables to consecutive slices of the record buffer, in order: (width, variable)
/// pairs.  Raises 54 (file not open), 5 (negative width), 50 (FIELD overflow), 7 (out of
/// memory); pairs bound before a failing pair stay bound.
void define_field(std::int16_t number,
                  std::initializer_list<std::pair<std::int16_t, TextVar*>> fields);

/// Reads the next record (or record `record`) into the buffer; bytes past the end of the file
/// read as zero.  Raises 63, 52, 70, 75, and 68, 71, 72, 25, 57 for failures of the storage
/// device.
void get_record(std::int16_t number);
void get_record(std::int16_t number, std::int32_t record);

/// Writes the buffer as the next record (or record `record`).  Raises 63, 52, 70, 75, the
/// device errors as `get_record`, and 61 "Disk full" after closing the file when the host wrote
/// fewer bytes than a record.
void put_record(std::int16_t number);
void put_record(std::int16_t number, std::int32_t record);

/// The file's length in bytes.  Raises 52, 63, 70 and the device errors as `get_record`.  The
/// result is wide enough for any host file, so that a log beyond 2 GiB is measured right;
/// records beyond the 32-bit byte offset still fail with 63 when they are read.
std::int64_t file_length(std::int16_t number);

/// Closes the listed file numbers (numbers not open are passed over); an empty list closes
/// every open file.  Field variables of a closed file become empty texts.  When the host refuses
/// a close, raises its error as a get would (75, 70, 63 or a device error) after every listed file
/// is freed.
void close_file(std::initializer_list<std::int16_t> numbers);
void close_all_files();

}  // namespace rt
