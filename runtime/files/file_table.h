// The table of a run's open record files, keyed by file number, and the mode they are opened
// in.  It is declared apart from the record files' operations (recfile.h), which define it, so
// that the file layer's state (file_state.h) can hold it below every module that uses it.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/files/host_files.h"

namespace rt {

class RecordFile;

/// What the opens of `open_random` make of the files of a run.
enum class FileMode {
  /// Opened for reading and writing, a missing file created: the files of a run that updates.
  update,
  /// A run that changes nothing: `open_random` opens a file as `open_for_reading` does (a
  /// missing file read as empty and never created, or the error its create would raise), takes
  /// no lock on it (`lock_file` answers taken), and holds every put to it, checked as a held
  /// put is but never refused for the read-only open, without ever writing one:
  /// `write_held_records` leaves them held, for the program's final write to show
  /// (rt::final_write).  An unfinished update is rolled back only in what the gets read
  /// (`roll_back_journal`).
  change_nothing,
};

/// The open files of the program, keyed by file number 1-255, and the mode they are opened in:
/// the run's record files with their buffers, held by the file layer's state (`FileState`).
class FileTable {
 public:
  // Both made where a record file is known whole (recfile.cc): the slots hold record files.
  FileTable() noexcept;
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  /// The open file under `number`, or nullptr (also for numbers outside 1-255).
  RecordFile* find(std::int16_t number) noexcept;
  /// Number of open files.
  int open_count() const noexcept;
  /// Puts `file` into the slot of its number, which must be free.
  void insert(std::unique_ptr<RecordFile> file) noexcept;
  /// Closes and frees the open file `number`: the slot is free and its field variables are
  /// empty afterwards, whatever the host said; the host's failure, or HostFailure::none.
  HostFailure release(std::uint8_t number) noexcept;
  /// Takes the open file `number` out of the table, its slot free: the caller closes it.
  std::unique_ptr<RecordFile> remove(std::uint8_t number) noexcept;
  /// The mode of the opens from now on; FileMode::update until it is set.
  FileMode mode() const noexcept { return mode_; }
  void set_mode(FileMode mode) noexcept { mode_ = mode; }

 private:
  // Indexed by the file number itself; slot 0 stays empty.
  std::unique_ptr<RecordFile> slots_[256];
  FileMode mode_ = FileMode::update;
};

}  // namespace rt
