// The work of a rollback journal on a host file: the journalled write of an update, and the one
// rollback that puts a file back as its journal holds it, whether a run rolls back a journal
// left behind, takes back its own failed update, or only shows the rollback (a run that changes
// nothing rolls back onto a view of the file that keeps the writes in memory).  Failures are
// given back, never raised: the record file turns them into its run-time errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/host_files.h"
#include "runtime/files/journal.h"

namespace rt {

/// Why the journal's work stopped: the host's failure (none when it did not stop) and the kind
/// of call that failed, which the record file reports as it reports that call.
struct JournalFailure {
  enum class Call { transfer, size };
  HostFailure failure = HostFailure::none;
  Call call = Call::transfer;
  /// A write stopped short, or the journal found no room: the disk is full, and the caller
  /// closes the file before it reports that, as a put that stops short does.
  bool short_write = false;
  explicit operator bool() const noexcept { return failure != HostFailure::none; }
};

/// How a rollback meets a failure on the way.
enum class OnFailure {
  stop,   // the first failure ends it and is given back: a rollback the run reports
  go_on,  // every step is tried all the same: the rollback after a failed update, whose own
          // failure cannot be reported over the one that made the update fail
};

/// Puts back on `file` what `journal` holds: the old bytes, the old length (the file is cut to
/// it when longer), synced.  The first failure, or none; the journal itself is not touched.
JournalFailure roll_back(HostFile& file, const Journal& journal, OnFailure on_failure);

/// Whether `file` is as an update under `journal`, cut short anywhere, leaves it: a length
/// from the old one up to the end of the update's last record, and, wherever the update writes,
/// only the old bytes or the new ones.  A file edited or replaced since does not match (false
/// in `matches`).  A failure to read it is given back.
JournalFailure journal_matches(HostFile& file, const Journal& journal, bool& matches);

/// Journals beyond this size are no journals of the programs' (four records of a screen, one of
/// the configuration) and are not read into memory.
inline constexpr std::int64_t kMaxJournalSize = 1 << 20;

/// The bytes of the journal file `file`, up to one byte beyond kMaxJournalSize, into `bytes`.
JournalFailure read_journal(HostFile& file, std::string& bytes);

/// Writes `records` (their offsets and new bytes) into `file` under the rollback journal at
/// `journal_path`: the old bytes they overwrite and the file's length are read, the journal is
/// written and made durable with its directory entry, the records are written in order, `file`
/// is synced with `scope`, and the journal is removed for good.  A failure before the first
/// record leaves the file untouched; a failure after it rolls the file back (OnFailure::go_on)
/// and, where that succeeds, removes the journal; a journal that stays rolls back at the next
/// run.  Then the failure is given back (short_write for a record or a journal that stopped
/// short for want of room).
JournalFailure write_journalled(HostFileSystem& fs, HostFile& file,
                                const NormalizedPath& journal_path,
                                std::vector<JournalRecord> records, SyncScope scope);

/// A view of `file` whose writes and cuts are kept in memory and never reach it: reads see the
/// file's bytes with the writes over them, up to the view's own length.  What a run that changes
/// nothing rolls a journal back onto, so that it reads the file as the rollback will leave it.
std::unique_ptr<HostFile> keeping_writes(std::unique_ptr<HostFile> file);

}  // namespace rt
