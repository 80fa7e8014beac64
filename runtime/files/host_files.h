// The host file system as the record-file layer sees it: normalised drive-letter paths resolved
// onto host files, and positioned transfers.  The POSIX implementation is host_files_posix.cc;
// tests put their own in use to inject failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/dos_name.h"

namespace rt {

/// Why a host operation failed, in the terms the record-file layer maps onto run-time errors.
enum class HostFailure {
  none,
  not_found,         // the file does not exist
  path_not_found,    // a directory on the way does not exist
  access_refused,    // permission refused, or the name is a directory / not a regular file
  sharing_conflict,  // sharing or lock violation
  directory_full,    // no room for another directory entry
  no_handles,        // no free file handle
  position_refused,  // the host refused the byte offset of a transfer or of the size
  no_such_unit,      // a drive letter the system does not have
  write_protected,
  not_ready,
  unknown_media,
  write_fault,
  device_failure,  // any other failure of the storage device
  out_of_memory,   // the host had no memory for the request
  disk_full,       // the data could not be made durable for want of room
  // A symbolic link stands where a file would be written or created, or on the way to it, in a
  // directory that a user other than the run's own can change: it may have been planted there to
  // make the run write another file.
  planted_link,
  other,
};

/// What an exclusive lock on an open file came to.
enum class HostLock {
  taken,        // the file is this process's until it is closed
  held,         // another process holds a lock on it
  unavailable,  // the file system cannot lock it: no lock, and nobody is kept out
};

/// Whether any process has a file open for writing, as the host can tell it.
enum class HostWriters {
  none,     // nobody has it open for writing at the moment it was asked
  some,     // a process has it open for writing
  unknown,  // the host cannot tell for this file (no lease for it: see writers_of)
};

/// What a sync makes durable: the file's data (and the size it needs to reach them), or all of
/// the file and the entry of its directory that names it (for a file made by this run).
enum class SyncScope { data, file_and_directory };

/// An open host file.  Every transfer is positioned; nothing assumes where the last one left off.
class HostFile {
 public:
  virtual ~HostFile() = default;
  /// Reads up to `size` bytes at `offset` in one transfer; the count read (short only at the
  /// end of the file), or -1 with `failure` set.
  [[nodiscard]] virtual long read_at(std::uint64_t offset, char* data, std::size_t size,
                                     HostFailure& failure) = 0;
  /// Writes `size` bytes at `offset` in one transfer; the count written (short, possibly 0, when
  /// the disk or the host's size limit is full), or -1 with `failure` set.
  [[nodiscard]] virtual long write_at(std::uint64_t offset, const char* data, std::size_t size,
                                      HostFailure& failure) = 0;
  /// Reads `size` bytes at `offset` whole: a read that stops short inside the file is taken up
  /// again until they are all there or the file ends.  The count read (short only at the end of
  /// the file), or -1 with `failure` set.
  [[nodiscard]] long read_whole(std::uint64_t offset, char* data, std::size_t size,
                                HostFailure& failure);
  /// Writes all of `bytes` at `offset` in one transfer: false with `failure` set when the host
  /// did not take them, disk_full when the write stopped short (a full disk, as for a put).
  [[nodiscard]] bool write_whole(std::uint64_t offset, std::string_view bytes,
                                 HostFailure& failure);
  /// The current size in bytes, or -1 with `failure` set.
  [[nodiscard]] virtual std::int64_t size(HostFailure& failure) = 0;
  /// Cuts the file to `size` bytes (never grows it here); false with `failure` set.
  virtual bool truncate(std::uint64_t size, HostFailure& failure) = 0;
  /// Waits until what `scope` names has reached the storage device; false with `failure` set
  /// (disk_full when the device had no room for it).
  virtual bool sync(SyncScope scope, HostFailure& failure) = 0;
  /// Takes an exclusive lock on the file, without waiting; it lasts until the file is closed.
  virtual HostLock lock() = 0;
  /// The file's full name on the host, for messages to the operator.
  virtual std::string host_name() const = 0;
  /// Why the file may be read but not written, as one line for the operator: it was opened for
  /// reading through a symbolic link that another user may have planted.  Empty otherwise.
  virtual std::string write_refusal() const { return {}; }
  /// The name of the link the file was reached through when write_refusal is not empty: what a
  /// refused write names, rather than the file behind it.
  virtual std::string refused_link() const { return {}; }
  /// What tells this file from every other one on the host while it exists (its device and
  /// inode), whatever name it is reached by; "" with `failure` set when the host cannot tell.
  virtual std::string identity(HostFailure& failure) = 0;
  /// Closes the file; false with `failure` set when the host refuses.  The handle is given
  /// back either way.
  virtual bool close(HostFailure& failure) = 0;
};

/// What a directory entry is, told without following a link.
enum class EntryKind { missing, regular, directory, link, other };

/// A directory entry as the lookup finds it: its kind, its host name, what tells the file from
/// every other one while it exists (device and inode; empty for a missing entry), its size.
struct EntryStatus {
  EntryKind kind = EntryKind::missing;
  std::string name;
  std::string identity;
  std::int64_t size = 0;  // in bytes, for a regular file
};

/// The access an open asks for, and that an open record file was granted.
enum class HostAccess { read_write, write_only, read_only };

/// The host file system.
///
/// Links that another user may have planted: where a directory on the way to a file can be
/// changed by a user other than the run's own (it belongs to another user than the run's and
/// root, or its group or others may write it, sticky or not), a write never goes through a
/// symbolic link there.  Every open for writing and every create reaches the file's directory
/// one opened directory at a time and names each entry in such a directory without following a
/// link; a link is followed only where the kernel's protected-symlinks rule would follow it in
/// a sticky directory (the link belongs to the run's user or to the directory's owner) and the
/// directory's owner is the run's user or root.  Otherwise an open for writing fails with
/// planted_link (the caller may still open the file for reading, which then tells why it may
/// not be written, HostFile::write_refusal), and a create fails with planted_link after noting
/// the reason for the operator (notes.h).  Directories that only the run's user (or root) can
/// change are searched as always, their links followed.
class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;
  /// Opens an existing regular file with `access`, no sharing restriction and no lock, never
  /// truncating it; nullptr with `failure` set (not_found when only the last component is
  /// missing, path_not_found for a directory on the way, access_refused for a directory).
  [[nodiscard]] virtual std::unique_ptr<HostFile> open(const NormalizedPath& path,
                                                       HostAccess access, HostFailure& failure) = 0;
  /// Creates an empty file under the last component's normalised (upper-case) name; false with
  /// `failure` set.  In a directory that another user can change it is created anew or not at
  /// all (never through a dangling link: planted_link).
  [[nodiscard]] virtual bool create(const NormalizedPath& path, HostFailure& failure) = 0;
  /// Creates the file as `create` does and opens it with `access` as `open` then would, in one:
  /// the file, or nullptr with `failure` set.  `made` is set once the create has succeeded, so
  /// that the caller tells a refused create from a refused open.  A host may hand back the
  /// descriptor of the file it has just made, where that is the file the open would find and
  /// open with that access.
  [[nodiscard]] virtual std::unique_ptr<HostFile> create_and_open(const NormalizedPath& path,
                                                                  HostAccess access,
                                                                  HostFailure& failure,
                                                                  bool& made) {
    made = create(path, failure);
    return made ? open(path, access, failure) : nullptr;
  }
  /// Whether `create` of `path` would be let in, asked without creating anything: the
  /// directory that would hold it is there and lets this process add an entry.  false with
  /// `failure` set as the create would set it.  A full disk is not foreseen.
  [[nodiscard]] virtual bool can_create(const NormalizedPath& path, HostFailure& failure) {
    (void)path;
    (void)failure;
    return true;
  }
  /// Removes the file's directory entry and waits until its directory has reached the storage
  /// device without it; false with `failure` set.  A file that is not there is removed already,
  /// and its directory is synced all the same.
  [[nodiscard]] virtual bool remove(const NormalizedPath& path, HostFailure& failure) = 0;
  // ---- Entries of a directory, for a program that moves whole files ---------------------
  // Each of them finds the directory of the path's last component as an open does, reaches it
  // one opened directory at a time where another user can change one on the way (as a create),
  // and names the entry itself without following a link.  None of them syncs anything unless it
  // says so: what must be durable, and when, is the caller's to say with sync_directory_of.

  /// The entry the path's last component names, by the rule an open finds a file by (its name
  /// as given, else the first in byte order that spells it in other letter case); a missing one
  /// has kind `missing`.  false with `failure` set when the host could not tell.
  [[nodiscard]] virtual bool look_up(const NormalizedPath& path, EntryStatus& status,
                                     HostFailure& failure) {
    (void)path;
    (void)status;
    failure = HostFailure::other;
    return false;
  }
  /// Renames the entry that look_up finds for `from` to the last component of `to`, spelled as
  /// it was given, in the directory of `to`; an entry of that name there is replaced as the
  /// host replaces it.  false with `failure` set.
  [[nodiscard]] virtual bool rename(const NormalizedPath& from, const NormalizedPath& to,
                                    HostFailure& failure) {
    (void)from;
    (void)to;
    failure = HostFailure::other;
    return false;
  }
  /// Makes the directory the last component names, under its normalised name; one that is
  /// there already is a failure (access_refused).
  [[nodiscard]] virtual bool make_directory(const NormalizedPath& path, HostFailure& failure) {
    (void)path;
    failure = HostFailure::other;
    return false;
  }
  /// Removes the entry that look_up finds: a file or a link by its name, an empty directory.
  /// A missing one is removed already.  Nothing is synced.
  [[nodiscard]] virtual bool remove_entry(const NormalizedPath& path, HostFailure& failure) {
    (void)path;
    failure = HostFailure::other;
    return false;
  }
  /// The host names of the entries of the directory that look_up finds for the last
  /// component, in byte order, "." and ".." aside; a link there is refused (access_refused).
  [[nodiscard]] virtual bool list_directory(const NormalizedPath& path,
                                            std::vector<std::string>& names, HostFailure& failure) {
    (void)path;
    (void)names;
    failure = HostFailure::other;
    return false;
  }
  /// Waits until the directory that holds the last component has reached the storage device,
  /// with every entry it names as it names it now.
  [[nodiscard]] virtual bool sync_directory_of(const NormalizedPath& path, HostFailure& failure) {
    (void)path;
    failure = HostFailure::other;
    return false;
  }
  /// Waits until the whole file system that holds the directory of the last component has
  /// reached the storage device: every directory with every entry it names now, every file with
  /// its bytes.  Changes of several directories (a rename from one into another) become
  /// durable together, in one step, which two directory syncs do not promise.  The directory is
  /// reached as sync_directory_of reaches it.
  [[nodiscard]] virtual bool sync_file_system_of(const NormalizedPath& path, HostFailure& failure) {
    (void)path;
    failure = HostFailure::other;
    return false;
  }

  /// Whether a process has the regular file `path` names open for writing at this moment,
  /// the file reached as an open for reading reaches it.  A file that nobody can open by any
  /// name any more (renamed away from the names writers use) gets no new writer once it has
  /// none.  false with `failure` set when the file cannot be reached.
  [[nodiscard]] virtual bool writers_of(const NormalizedPath& path, HostWriters& writers,
                                        HostFailure& failure) {
    (void)path;
    (void)failure;
    writers = HostWriters::unknown;
    return true;
  }

  /// The current drive letter ('C').
  virtual char current_drive() = 0;
  /// The current directory of `drive` without drive and leading "\" ("" for the root,
  /// "SRV\BBS" otherwise), or nothing when it cannot be had.
  virtual std::optional<std::string> current_directory(char drive) = 0;
  /// The answer `current_directory` gave for `drive` and holds for the run
  /// (`hold_current_directory`), read in place instead of copied: it stays valid until the hold
  /// ends.  nullptr when no answer is held, and `current_directory` is to be asked.
  virtual const std::string* held_current_directory(char drive) {
    (void)drive;
    return nullptr;
  }
  /// The full host paths of the entries of the directory `directory` names (a path that ends
  /// with a separator) whose names `keep` takes (every one without `keep`), in no particular
  /// order; none when it cannot be found or listed.
  virtual std::vector<std::string> entries_of(
      const NormalizedPath& directory, const std::function<bool(std::string_view)>& keep = {}) {
    (void)directory;
    (void)keep;
    return {};
  }
  /// The working directory as the host names it ("/srv/bbs"), for the line that says which of
  /// its names has no DOS form; empty when it cannot be had.
  virtual std::string working_directory_path() { return {}; }
  /// From `true` to `false`, the length of a run: the host may answer `current_directory`
  /// from what it found the first time, since a run never changes its working directory.
  virtual void hold_current_directory(bool hold) { (void)hold; }
  /// From `true` to `false` (LookupPass), one pass of look-ups: the host may answer every
  /// name that is not there, and every listing of the same directory, from the one listing it
  /// took at the first of them, instead of reading the directory again for each.  Every change
  /// of a directory's entries made through this file system forgets that listing.
  virtual void hold_listings(bool hold) { (void)hold; }
};

/// One pass of look-ups for the length of a scope (HostFileSystem::hold_listings): a caller
/// that asks for several names of a directory in a row, changing nothing in between, has the
/// directory read once for the names that are not there, whatever their number.  Passes may
/// nest; the listing is forgotten when the outermost one ends.
class LookupPass {
 public:
  LookupPass();
  ~LookupPass();
  LookupPass(const LookupPass&) = delete;
  LookupPass& operator=(const LookupPass&) = delete;

 private:
  HostFileSystem& fs_;  // the one the pass began on, which it ends on
};

/// The host's own file system.
HostFileSystem& posix_host_file_system();
/// The file system in use: the one the run context was made with (rt::RunContext) or that a
/// test put in use for a while (`InUse<HostFileSystem>`), else the host's own.
HostFileSystem& host_file_system();

}  // namespace rt
