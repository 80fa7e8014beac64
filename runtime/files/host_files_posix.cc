// The POSIX host file system.  Drive C: is the host root "/" and the current drive; every other
// drive letter is a unit this system does not have.  The current directory of C: is the host's
// working directory in DOS form.  A normalised path is found one component at a time.  A
// directory on the way matches an entry whose name equals the component as it was given, else
// equals it ignoring ASCII case, else has the component's DOS form (the first such name in byte
// order; a component written with an empty extension, "DISP.", has the form "DISP").  The file
// itself matches only an entry spelled as it was given or as its normalised name, letter case
// aside: a host name that merely shortens to the same DOS form ("veldor.bbsold") is another
// file.  The components that came from the current directory stand for the working directory
// itself and are not searched again.  Where a directory on the way can be changed by a user
// other than the run's own, a file is opened for writing or created there only under its own
// entry, never through a symbolic link (see "Links that another user may have planted").
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/base/in_use.h"
#include "runtime/base/memory.h"
#include "runtime/base/notes.h"
#include "runtime/base/system_call.h"
#include "runtime/files/dos_name.h"
#include "runtime/files/host_files.h"

namespace rt {

namespace {

// How the host's error reports count for the record-file layer.  A full disk on a write is not
// here: the write reports it as a short count.
struct ErrnoFailure {
  int code;
  HostFailure failure;
};
constexpr ErrnoFailure kErrnoFailures[] = {
    {ENOENT, HostFailure::not_found},
    {ENOTDIR, HostFailure::path_not_found},
    {EACCES, HostFailure::access_refused},
    {EPERM, HostFailure::access_refused},
    {EISDIR, HostFailure::access_refused},
    // A read on a write-only file, a write on a read-only one.
    {EBADF, HostFailure::access_refused},
    {EROFS, HostFailure::write_protected},
    {ETXTBSY, HostFailure::sharing_conflict},
    {EBUSY, HostFailure::sharing_conflict},
    {EAGAIN, HostFailure::sharing_conflict},  // a mandatory lock or lease in the way
    {ENOSPC, HostFailure::directory_full},
#ifdef EDQUOT
    {EDQUOT, HostFailure::directory_full},
#endif
    {EMFILE, HostFailure::no_handles},
    {ENFILE, HostFailure::no_handles},
    {EINVAL, HostFailure::position_refused},
    {EOVERFLOW, HostFailure::position_refused},
    {ESPIPE, HostFailure::position_refused},
    {ENXIO, HostFailure::no_such_unit},
    {ENODEV, HostFailure::no_such_unit},
#ifdef ENOMEDIUM
    {ENOMEDIUM, HostFailure::not_ready},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, HostFailure::unknown_media},
#endif
    {EIO, HostFailure::device_failure},
    {ENOMEM, HostFailure::out_of_memory},
#ifdef ESTALE
    {ESTALE, HostFailure::device_failure},
#endif
};

HostFailure failure_of(int code) {
  for (const ErrnoFailure& entry : kErrnoFailures)
    if (entry.code == code) return entry.failure;
  return HostFailure::other;
}

// A write that stops at a full disk, a full quota or the process's file-size limit.
bool is_full(int code) {
#ifdef EDQUOT
  if (code == EDQUOT) return true;
#endif
  return code == ENOSPC || code == EFBIG;
}

// The failure of a sync.  A full disk or quota is reported as such: the data did not reach the
// device for want of room, as a short write would have told.
HostFailure sync_failure(int code) {
  return is_full(code) ? HostFailure::disk_full : failure_of(code);
}

// The failure of a host call on `path` (a host path): noted with the system's reason, for the
// run-time error the record-file layer raises for it, and what it means to that layer.
HostFailure failed(std::string_view path, int code, HostFailure (*meaning)(int) = failure_of) {
  note_failed_host_call(path, code);
  return meaning(code);
}

// A sync that the file system does not offer for this file (EINVAL) has nothing to wait for.
bool synced(int result) { return result == 0 || errno == EINVAL; }

// Waits until the directory `directory` (a host path) has reached the storage device.
bool sync_directory(const std::string& directory, HostFailure& failure) {
  const int dir = retry_on_interrupt(
      [&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dir < 0) {
    failure = failed(directory, errno);
    return false;
  }
  const bool done = synced(retry_on_interrupt([&] { return ::fsync(dir); }));
  if (!done) failure = failed(directory, errno, sync_failure);
  ::close(dir);
  return done;
}

// The listing of one directory kept through a pass of look-ups (hold_listings): its host path
// (ending in "/") and its entries, "." and ".." aside, in the order the host listed them, each
// with the kind the host listed it as (a dirent's d_type), and an index of their names by hash.
// The layer's own creates and removals in that directory are written into it, so that it stays
// true for what this process does; what other processes change meanwhile it does not see, and
// it is trusted only where an old answer is as good as a new one (see open and create).
// Process-wide, as the host file system is; forgotten by every other change of entries made
// here.
struct ListedEntry {
  std::string name;
  unsigned char type;  // DT_REG, DT_LNK, DT_UNKNOWN, ...
};
struct HeldListing {
  int passes = 0;
  bool kept = false;
  std::string dir;
  std::vector<ListedEntry> entries;
  // Open addressing over the entries: each slot holds an entry's index plus one, or 0.  Its
  // size is a power of two at least twice the number of entries.
  std::vector<std::uint32_t> slots;
  // The calls of the host file system, counted, and the one that read the listing: a listing
  // read by the call just before is as new as a listing can be.
  unsigned long calls = 0;
  unsigned long read_by = 0;

  void forget() noexcept {
    kept = false;
    dir.clear();
    entries.clear();
    slots.clear();
  }
  bool holds(const std::string& directory) const noexcept { return kept && dir == directory; }
  static std::size_t hash(std::string_view name) noexcept {
    std::uint64_t h = 14695981039346656037u;  // FNV-1a
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return static_cast<std::size_t>(h);
  }
  // Makes the index of every entry anew.
  void index() {
    std::size_t size = 16;
    while (size < 2 * entries.size() + 2) size *= 2;
    slots.assign(size, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::size_t slot = hash(entries[i].name) & (size - 1);
      while (slots[slot] != 0) slot = (slot + 1) & (size - 1);
      slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }
  // The entry listed under exactly `name`, or nullptr.
  const ListedEntry* find(std::string_view name) const noexcept {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = hash(name) & mask; slots[slot] != 0; slot = (slot + 1) & mask)
      if (entries[slots[slot] - 1].name == name) return &entries[slots[slot] - 1];
    return nullptr;
  }
  // A file this process made in the directory `directory`, written into its listing.  A
  // listing that there is no memory to keep true is forgotten: the directory is read again.
  void add(const std::string& directory, std::string_view name) noexcept {
    if (!holds(directory) || find(name) != nullptr) return;  // there already: nothing was made
    try {
      entries.push_back(ListedEntry{std::string(name), DT_REG});
      index();
    } catch (const std::bad_alloc&) {
      forget();
    }
  }
  // An entry this process removed from the directory `directory`, taken out of its listing.
  void drop(const std::string& directory, std::string_view name) noexcept {
    if (!holds(directory)) return;
    if (const ListedEntry* entry = find(name)) {
      entries.erase(entries.begin() + (entry - entries.data()));
      try {
        index();
      } catch (const std::bad_alloc&) {
        forget();
      }
    }
  }
};

HeldListing& held_listing() noexcept {
  static HeldListing held;
  return held;
}

// The length that the open of a file found with the check of what it opened, which answers
// the next question for that file's length when it is the very next call of the host file
// system: nothing has been written, cut, created or opened through it since, so the answer
// is the one a status call would give.  Every other call forgets it (another_host_call); a
// file open under two numbers and written through one is never shown the length of before
// the write through the other.  Process-wide, as the files are.
const HostFile* g_length_found_for = nullptr;
std::int64_t g_length_found = 0;

// Every call of the host file system but the length of the file just opened begins here.
void another_host_call() noexcept {
  g_length_found_for = nullptr;
  ++held_listing().calls;
}

class PosixHostFile final : public HostFile {
 public:
  // `path` is the file's host path, whose first `directory_length` characters are the host
  // path of the directory it was found in, ending in "/".  `refusal` is why the file may not
  // be written (write_refusal), or empty.  Both are taken over, never copied.
  PosixHostFile(int fd, std::string&& path, std::size_t directory_length, std::string&& refusal)
      : fd_(fd), path_(std::move(path)), directory_length_(directory_length) {
    // Almost every file has nothing to refuse, and an empty line is not worth a move.
    if (!refusal.empty()) refusal_ = std::move(refusal);
  }
  ~PosixHostFile() override {
    if (g_length_found_for == this) g_length_found_for = nullptr;
    if (fd_ >= 0) ::close(fd_);
  }

  long read_at(std::uint64_t offset, char* data, std::size_t size, HostFailure& failure) override {
    another_host_call();
    const ssize_t n =
        retry_on_interrupt([&] { return ::pread(fd_, data, size, static_cast<off_t>(offset)); });
    if (n < 0) failure = failed(path_, errno);
    return static_cast<long>(n);
  }

  long write_at(std::uint64_t offset, const char* data, std::size_t size,
                HostFailure& failure) override {
    another_host_call();
    const ssize_t n =
        retry_on_interrupt([&] { return ::pwrite(fd_, data, size, static_cast<off_t>(offset)); });
    if (n < 0 && is_full(errno)) {
      note_failed_host_call(path_, errno);
      return 0;
    }
    if (n < 0) failure = failed(path_, errno);
    if (n >= 0 && static_cast<std::size_t>(n) < size) note_failed_host_call(path_, 0);
    return static_cast<long>(n);
  }

  std::int64_t size(HostFailure& failure) override {
    if (g_length_found_for == this) {
      g_length_found_for = nullptr;  // for the next question only
      return g_length_found;
    }
    another_host_call();
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      failure = failed(path_, errno);
      return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
  }

  bool truncate(std::uint64_t size, HostFailure& failure) override {
    another_host_call();
    if (retry_on_interrupt([&] { return ::ftruncate(fd_, static_cast<off_t>(size)); }) == 0)
      return true;
    failure = failed(path_, errno, sync_failure);
    return false;
  }

  bool sync(SyncScope scope, HostFailure& failure) override {
    another_host_call();
    if (scope == SyncScope::data) {
      if (synced(retry_on_interrupt([&] { return ::fdatasync(fd_); }))) return true;
      failure = failed(path_, errno, sync_failure);
      return false;
    }
    if (!synced(retry_on_interrupt([&] { return ::fsync(fd_); }))) {
      failure = failed(path_, errno, sync_failure);
      return false;
    }
    return sync_directory(path_.substr(0, directory_length_), failure);
  }

  std::string identity(HostFailure& failure) override {
    another_host_call();
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      failure = failed(path_, errno);
      return {};
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }

  // flock, as the run lock takes it: the lock belongs to this open of the file, so another
  // run's open of the same file is kept out, and it goes with the descriptor at the close.
  HostLock lock() override {
    another_host_call();
    if (retry_on_interrupt([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) == 0)
      return HostLock::taken;
    return errno == EWOULDBLOCK ? HostLock::held : HostLock::unavailable;
  }

  // A read lease is granted only while no process has the file open for writing (EAGAIN
  // otherwise), which is the answer; it is given back at once.  A writer that opens the file
  // while the lease is held breaks it, and the kernel tells the holder with SIGIO, whose
  // default action would end the process: it is ignored for the moment the lease lasts.  The
  // host grants no lease to a process that neither owns the file nor has CAP_LEASE (EACCES),
  // on a file system without leases or with leases turned off (EINVAL): it cannot tell then.
  HostWriters writers() {
    another_host_call();
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool ignoring = ::sigaction(SIGIO, &ignore, &before) == 0;
    const int taken = ::fcntl(fd_, F_SETLEASE, F_RDLCK);
    const int code = errno;
    if (taken == 0) (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
    if (ignoring) (void)::sigaction(SIGIO, &before, nullptr);
    if (taken == 0) return HostWriters::none;
    return code == EAGAIN ? HostWriters::some : HostWriters::unknown;
  }

  std::string host_name() const override {
    std::unique_ptr<char, decltype(&std::free)> full(::realpath(path_.c_str(), nullptr),
                                                     &std::free);
    return full ? std::string(full.get()) : path_;
  }

  std::string write_refusal() const override { return refusal_; }
  // The path the file was found by, for the notes of failed calls.
  const std::string& host_path() const noexcept { return path_; }
  // The name the file was reached by, from the working directory's full name: no link on the
  // way is followed, so it names the link and not what lies behind it.
  std::string refused_link() const override {
    if (refusal_.empty()) return {};
    if (path_.starts_with('/')) return path_;
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return path_;
    std::string_view rest = path_;
    if (rest.starts_with("./")) rest.remove_prefix(2);
    const std::string_view dir = cwd.get();
    return std::string(dir) + (dir == "/" ? "" : "/") + std::string(rest);
  }

  bool close(HostFailure& failure) override {
    another_host_call();
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after an interrupted close as well; it is not retried.
    if (::close(fd) == 0 || errno == EINTR) return true;
    failure = failed(path_, errno);
    return false;
  }

 private:
  int fd_;
  std::string path_;
  std::size_t directory_length_;
  std::string refusal_;
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// The DOS form a directory component is matched by: its normalised name, without the dot of an
// empty extension ("DISP." is "DISP").
std::string_view directory_form(const PathComponent& component) {
  std::string_view form = component.name;
  if (form.ends_with('.') && form != "." && form != "..") form.remove_suffix(1);
  return form;
}

// How an entry of a directory can match a component, best first; the first in byte order wins
// among entries that match in the same way.
enum class Match { letters, name, form, count };

// Forgets the held listing when the change that holds it ends, whether it changed anything or
// not: a change may list a directory on its way before it changes that directory's entries.
struct ForgetListingAfterChange {
  ForgetListingAfterChange() noexcept { held_listing().forget(); }
  ~ForgetListingAfterChange() { held_listing().forget(); }
  ForgetListingAfterChange(const ForgetListingAfterChange&) = delete;
  ForgetListingAfterChange& operator=(const ForgetListingAfterChange&) = delete;
};

// Calls `each` with the name of every entry of the directory `dir` (a host path ending in
// "/"), "." and ".." aside: from the listing held in a pass of look-ups when it is this
// directory's, else read from the host (and kept, in a pass).  false with errno set when the
// directory cannot be listed.
template <typename Each>
bool for_each_entry(const std::string& dir, Each&& each) {
  HeldListing& held = held_listing();
  if (held.holds(dir)) {
    for (const ListedEntry& entry : held.entries) each(std::string_view(entry.name));
    return true;
  }
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return false;
  if (held.passes == 0) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") each(name);
    }
    ::closedir(listing);
    return true;
  }
  held.forget();
  held.dir = dir;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") held.entries.push_back({std::string(name), entry->d_type});
  }
  ::closedir(listing);
  held.index();
  held.kept = true;
  held.read_by = held.calls;
  for (const ListedEntry& entry : held.entries) each(std::string_view(entry.name));
  return true;
}

// Finds the entry of the directory `dir` (a host path ending in "/") that `component` names: a
// directory on the way (`is_file` false) also by its DOS form, the file only by its letters.
// Its host name with what the host says of it in `st`, or nothing (`failure` not_found, or why
// the host refused to tell).  With `follow` false the entry itself is told of, a link as a
// link; an open follows it, as the host's open would.  This is the one rule by which every
// name is found, by the opens and by the programs that move whole files alike.  With
// `listed_missing` the name as given is known to be missing from the listing held for `dir`,
// and the host is not asked for it again.
std::optional<std::string> find_entry(const std::string& dir, const PathComponent& component,
                                      bool is_file, struct stat& st, HostFailure& failure,
                                      bool follow = true, bool listed_missing = false) {
  const int stat_flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  const auto status_of = [&](const std::string& name) {
    return ::fstatat(AT_FDCWD, (dir + name).c_str(), &st, stat_flags);
  };
  if (!listed_missing) {
    if (status_of(component.original) == 0) return component.original;
    if (errno != ENOENT && errno != ENAMETOOLONG) {
      failure = failed(dir + component.original, errno);
      return std::nullopt;
    }
  }
  std::optional<std::string> best[static_cast<int>(Match::count)];
  auto offer = [&](Match how, std::string_view name) {
    std::optional<std::string>& slot = best[static_cast<int>(how)];
    if (!slot || name < *slot) slot = std::string(name);
  };
  const bool listed = for_each_entry(dir, [&](std::string_view name) {
    if (equal_ignoring_case(name, component.original)) {
      offer(Match::letters, name);
    } else if (is_file) {
      if (equal_ignoring_case(name, component.name)) offer(Match::name, name);
    } else if (dos_name_form(name) == directory_form(component)) {
      offer(Match::form, name);
    }
  });
  if (!listed && errno == ENOMEM) {
    failure = HostFailure::out_of_memory;
    return std::nullopt;
  }
  // A directory that cannot be listed shows only the entries named exactly.
  for (std::optional<std::string>& found : best) {
    if (!found) continue;
    if (status_of(*found) != 0) {
      failure = errno == ENOENT ? HostFailure::not_found : failure_of(errno);
      note_failed_host_call(dir + *found, errno);
      return std::nullopt;
    }
    return found;
  }
  failure = failed(dir + component.original, ENOENT);
  return std::nullopt;
}

// ---- Links that another user may have planted ---------------------------------------------
//
// A run is often started by a user other than the board's own (root from its crontab, the sysop
// with sudo), in directories that the board's user, or anything running as it, can change.  A
// name that the run writes could then be a symbolic link planted there to make the run write a
// file of the planter's choosing.  So in such a directory a file is written, truncated or
// created only under its own entry, never through a link, and the directories on the way to it
// are entered one opened directory at a time, never through a link either.  Reading is not
// writing: a file may still be read through such a link.

// The user the run acts as; a program never changes it.
uid_t run_user() {
  static const uid_t user = ::geteuid();
  return user;
}

// Root can change every directory whatever its mode, so a directory of root's is as safe as one
// of the run's own user.
bool trusted_owner(uid_t uid) { return uid == run_user() || uid == 0; }

// Whether a user other than the run's own can add, remove or rename entries of the directory.
bool others_can_change(const struct stat& dir) {
  return !trusted_owner(dir.st_uid) || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The kernel's protected-symlinks rule for a sticky directory, where only a file's owner and the
// directory's owner may replace an entry: a link is followed when it belongs to the run's user
// or to the directory's owner.  That holds only while the directory's owner is one the run
// trusts; a directory of another user is that user's to plant links in.
bool followable(const struct stat& dir, const struct stat& link) {
  return (dir.st_mode & S_ISVTX) != 0 && trusted_owner(dir.st_uid) &&
         (link.st_uid == run_user() || link.st_uid == dir.st_uid);
}

std::string user_name(uid_t uid) {
  if (const passwd* entry = ::getpwuid(uid); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  return std::to_string(uid);
}

// The absolute host name of the entry `name` of the directory `dir` (a host path ending in "/").
std::string shown_name(const std::string& dir, std::string_view name) {
  std::unique_ptr<char, decltype(&std::free)> full(::realpath(dir.c_str(), nullptr), &std::free);
  std::string shown = full ? std::string(full.get()) : dir;
  if (!shown.ends_with('/')) shown += '/';
  return shown.append(name);
}

// The operator's line about the link `name` in the directory `dir` (whose status is `dir_st`):
// the user who can write the directory (its owner, else the link's), and what to do.
std::string planted_link_line(const std::string& dir, std::string_view name,
                              const struct stat& dir_st, const struct stat& link) {
  std::string line = shown_name(dir, name) + " is a symbolic link in a directory that ";
  uid_t writer = dir_st.st_uid;
  if (trusted_owner(writer)) writer = link.st_uid;
  if (writer == run_user()) return line + "other users can write; remove the link";
  const std::string user = user_name(writer);
  return line + "user " + user + " can write; run as " + user + ", or remove the link";
}

// A directory descriptor of our own, closed with it; AT_FDCWD stands for the working directory.
class DirectoryFd {
 public:
  DirectoryFd() = default;
  DirectoryFd(const DirectoryFd&) = delete;
  DirectoryFd& operator=(const DirectoryFd&) = delete;
  ~DirectoryFd() { reset(AT_FDCWD); }
  void reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_ = AT_FDCWD;
};

// The directory that holds a file, as the lookup found it.
struct FoundDirectory {
  std::string path;          // its host path ("/", "./", "../../", then names each with "/")
  struct stat status;        // what the host says of it
  bool guarded_way = false;  // whether an entry on the way lies in a directory others can change
};

// The directory that holds a file, reached for an open or a create: the file is `fd` and
// `prefix` followed by its name (`prefix` the directory's host path with the working directory's
// descriptor, where nobody else can change anything on the way; empty with an opened one).
struct ReachedDirectory {
  DirectoryFd fd;
  std::string prefix;
  std::string refusal;  // the line about a planted link on the way, or empty
};

// Opens the directories of `found` one by one, never through a link in a directory that others
// can change unless the link may be followed; such a link is refused with planted_link when
// `writing` (`refusal` then holds the operator's line), else followed and kept in `refusal`.
bool reach_directory(const FoundDirectory& found, bool writing, ReachedDirectory& reached,
                     HostFailure& failure) {
  if (!found.guarded_way) {
    reached.prefix = found.path;
    return true;
  }
  std::string_view rest = found.path;
  const bool from_root = rest.starts_with('/');
  std::string so_far(from_root ? 1 : 2, '/');  // the host path entered so far: "/" or "./"
  if (!from_root) so_far.front() = '.';
  struct stat parent;
  if (from_root) {
    const int root =
        retry_on_interrupt([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (root < 0) {
      failure = failure_of(errno);
      return false;
    }
    reached.fd.reset(root);
  }
  if (::fstatat(reached.fd.get(), ".", &parent, 0) != 0) {
    failure = failure_of(errno);
    return false;
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const bool guarded = name != ".." && others_can_change(parent);
    const int at = reached.fd.get();
    int fd = retry_on_interrupt(
        [&] { return ::openat(at, name.c_str(), kFlags | (guarded ? O_NOFOLLOW : 0)); });
    struct stat link;
    if (fd < 0 && guarded && (errno == ELOOP || errno == ENOTDIR) &&
        ::fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
      if (!followable(parent, link)) {
        reached.refusal = planted_link_line(so_far, name, parent, link);
        if (writing) {
          // Refused as an open without following links refuses it.
          note_failed_host_call(so_far + name, ELOOP);
          failure = HostFailure::planted_link;
          return false;
        }
      }
      fd = retry_on_interrupt([&] { return ::openat(at, name.c_str(), kFlags); });
    }
    if (fd < 0) {
      // Gone or changed since the lookup found it.
      failure = errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? HostFailure::path_not_found
                                                                      : failure_of(errno);
      return false;
    }
    reached.fd.reset(fd);
    if (::fstat(fd, &parent) != 0) {
      failure = failure_of(errno);
      return false;
    }
    so_far += name + "/";
  }
  return true;
}

// Finds `component` in `dir` and appends it to `dir` as a directory.  A component that is
// missing or is no directory is path_not_found; any other failure stays as the host gave it.
bool enter_directory(FoundDirectory& dir, const PathComponent& component, HostFailure& failure) {
  struct stat st;
  std::optional<std::string> name = find_entry(dir.path, component, false, st, failure);
  if (!name) {
    if (failure == HostFailure::not_found) failure = HostFailure::path_not_found;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    failure = HostFailure::path_not_found;
    note_failed_host_call(dir.path + *name, ENOTDIR);
    return false;
  }
  if (*name != ".." && others_can_change(dir.status)) dir.guarded_way = true;
  dir.path += *name + "/";
  dir.status = st;
  return true;
}

// Where the search starts: the root, or the working directory, or as far above it as ".."
// components took away components of the current directory.
// It is written into `start`, the path of the directory being found.
void start_directory(const NormalizedPath& path, std::size_t kept, std::string& start) {
  if (!path.relative) {
    start.assign(1, '/');
    return;
  }
  start.assign(kept == path.current_depth ? "./" : "");
  for (std::size_t i = kept; i < path.current_depth; ++i) start.append("../");
}

// Every open is without waiting: the name was found a moment before, and what is opened may
// have been swapped for a FIFO or a device since, whose open would wait for a partner for ever.
// The opened file itself is then checked.  A regular file ignores O_NONBLOCK, so the flag is
// left on the descriptor rather than cleared with a call of its own.
int open_flags(HostAccess access) {
  int mode = access == HostAccess::read_write   ? O_RDWR
             : access == HostAccess::write_only ? O_WRONLY
                                                : O_RDONLY;
  return mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
}

// The failure of an open.  Without waiting, a FIFO without a reader or a device without its
// unit refuses with ENXIO or ENODEV; only such special files do, and they are refused access.
HostFailure open_failure(int code) {
  return code == ENXIO || code == ENODEV ? HostFailure::access_refused : failure_of(code);
}

class PosixHostFileSystem final : public HostFileSystem {
 public:
  // In a pass of look-ups the directory is read at the first open there, and its files are
  // answered from that listing.  A file listed under the name as given as a regular file is
  // opened at once, without following a link; the open's check of what it opened then catches
  // a name swapped since for a FIFO, a device or a directory, as it catches one swapped between
  // a status call and the open.  A file gone since, or a link now, is looked up afresh.  A name
  // the listing does not hold is looked for among its other spellings without asking the host
  // for it as given.
  std::unique_ptr<HostFile> open(const NormalizedPath& path, HostAccess access,
                                 HostFailure& failure) override {
    another_host_call();
    std::optional<FoundDirectory> dir = file_directory(path, failure);
    if (!dir) return nullptr;
    const PathComponent& last = path.components.back();
    HeldListing& held = held_listing();
    // A directory that cannot be listed is searched by its names as given, as outside a pass.
    bool listing = held.holds(dir->path);
    if (held.passes > 0 && !listing) {
      (void)for_each_entry(dir->path, [](std::string_view) {});
      listing = held.holds(dir->path);
    }
    bool listed_missing = false;
    if (listing) {
      const ListedEntry* entry = held.find(last.original);
      listed_missing = entry == nullptr;
      if (entry != nullptr && entry->type == DT_REG) {
        bool changed = false;
        std::unique_ptr<HostFile> file =
            open_regular(*dir, last.original, access, failure, &changed);
        if (!changed) return file;
        held.forget();  // older than the directory: read again below if need be
      }
    }
    struct stat st;
    std::optional<std::string> name =
        find_entry(dir->path, last, true, st, failure, true, listed_missing);
    if (!name) return nullptr;
    if (!S_ISREG(st.st_mode)) {
      note_failed_host_call(dir->path + *name, S_ISDIR(st.st_mode) ? EISDIR : 0);
      failure = HostFailure::access_refused;
      return nullptr;
    }
    return open_regular(*dir, *name, access, failure);
  }

  // In a pass of look-ups a listing of the directory that the lookup just before did not read
  // itself is read again first: a file that another process has made meanwhile under another
  // spelling of the name (a board writing its log in small letters) is then found, and no
  // second spelling is made beside it, whose entries nothing would count.  The new file is
  // written into the listing.
  bool create(const NormalizedPath& path, HostFailure& failure) override {
    another_host_call();
    const bool listed_just_before = listing_is_new();
    std::optional<FoundDirectory> dir = file_directory(path, failure);
    if (!dir) return false;
    const PathComponent& last = path.components.back();
    if (made_meanwhile(dir->path, last, listed_just_before))
      return true;  // the open that follows finds it
    ReachedDirectory reached;
    if (!reach_directory(*dir, true, reached, failure)) {
      note_refusal(reached.refusal, failure);
      return false;
    }
    const std::string name = reached.prefix + path.components.back().name;
    const int at = reached.fd.get();
    const bool guarded = others_can_change(dir->status);
    // Where others can change the directory the file is made anew, never through what stands
    // under its name; that is then opened as it is, without following a link.
    const int exclusive = guarded ? O_EXCL | O_NOFOLLOW : 0;
    int fd = retry_on_interrupt([&] {
      return ::openat(at, name.c_str(), O_CREAT | exclusive | open_flags(HostAccess::write_only),
                      0666);
    });
    struct stat link;
    if (fd < 0 && guarded && errno == EEXIST) {
      if (::fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
        note_failed_host_call(dir->path + path.components.back().name, ELOOP);
        failure = HostFailure::planted_link;
        note_refusal(planted_link_line(dir->path, path.components.back().name, dir->status, link),
                     failure);
        return false;
      }
      fd = retry_on_interrupt([&] {
        return ::openat(at, name.c_str(), O_NOFOLLOW | open_flags(HostAccess::write_only));
      });
    }
    if (fd < 0) {
      failure = failed(dir->path + path.components.back().name, errno, open_failure);
      return false;
    }
    give_to_directory_owner(fd, dir->path, path.components.back().name, dir->status);
    ::close(fd);
    held_listing().add(dir->path, last.name);
    return true;
  }

  // The file is made anew, never through what stands under its name (O_EXCL without following
  // a link), and the descriptor of its making is handed back when the access asked for is one
  // that the new file's mode gives its owner, as an open of it would find (a umask may take
  // some away: then it is opened as open opens it).  A name taken already (made meanwhile, a
  // link left there) is created and opened as create and open each do it.
  std::unique_ptr<HostFile> create_and_open(const NormalizedPath& path, HostAccess access,
                                            HostFailure& failure, bool& made) override {
    made = false;
    another_host_call();
    const bool listed_just_before = listing_is_new();
    std::optional<FoundDirectory> dir = file_directory(path, failure);
    if (!dir) return nullptr;
    const PathComponent& last = path.components.back();
    if (made_meanwhile(dir->path, last, listed_just_before)) {
      made = true;
      return open(path, access, failure);
    }
    ReachedDirectory reached;
    if (!reach_directory(*dir, true, reached, failure)) {
      note_refusal(reached.refusal, failure);
      return nullptr;
    }
    const std::string name = reached.prefix + last.name;
    const int at = reached.fd.get();
    const int fd = retry_on_interrupt([&] {
      return ::openat(at, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | open_flags(access), 0666);
    });
    if (fd < 0 && errno == EEXIST) {
      made = create(path, failure);
      return made ? open(path, access, failure) : nullptr;
    }
    if (fd < 0) {
      failure = failed(dir->path + last.name, errno, open_failure);
      return nullptr;
    }
    made = true;
    held_listing().add(dir->path, last.name);
    give_to_directory_owner(fd, dir->path, last.name, dir->status);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !owner_may(access, st)) {
      ::close(fd);
      return open(path, access, failure);
    }
    std::unique_ptr<PosixHostFile> file;
    try {
      file = std::make_unique<PosixHostFile>(fd, dir->path + last.name, dir->path.size(),
                                             std::string());
    } catch (...) {
      ::close(fd);
      throw;
    }
    g_length_found_for = file.get();
    g_length_found = static_cast<std::int64_t>(st.st_size);
    return file;
  }

  // Whether the listing held in a pass was read by the call of the host file system just
  // before this one (the lookup that found the name missing): nothing can be newer.
  static bool listing_is_new() noexcept {
    const HeldListing& held = held_listing();
    return held.read_by + 1 == held.calls;
  }

  // Whether another process has made the file `last` names in the directory `dir` (a host
  // path) under a spelling that the pass's listing of it did not hold, which an older listing
  // is read again for before anything is created: a board writing its log in small letters
  // meanwhile must not get a second spelling beside it, whose entries nothing would count.
  // Only a spelling the old listing did not have is new: one it had (a dangling link) the open
  // has already found wanting.
  static bool made_meanwhile(const std::string& dir, const PathComponent& last,
                             bool listed_just_before) {
    HeldListing& held = held_listing();
    if (!held.holds(dir) || listed_just_before) return false;
    const auto spellings = [&] {
      std::vector<std::string> names;
      (void)for_each_entry(dir, [&](std::string_view name) {
        if (equal_ignoring_case(name, last.original) || equal_ignoring_case(name, last.name))
          names.emplace_back(name);
      });
      return names;
    };
    const std::vector<std::string> before = spellings();
    held.forget();
    for (const std::string& name : spellings())
      if (std::find(before.begin(), before.end(), name) == before.end()) return true;
    return false;
  }

  // Whether the file's mode gives its owner, which the run is for a file it has just made, the
  // access asked for; root is given every access.
  static bool owner_may(HostAccess access, const struct stat& st) {
    if (run_user() == 0) return true;
    const mode_t needed = access == HostAccess::read_write   ? S_IRUSR | S_IWUSR
                          : access == HostAccess::write_only ? S_IWUSR
                                                             : S_IRUSR;
    return (st.st_mode & needed) == needed;
  }

  // A file that root makes in a directory of another user (a sysop running the programs by
  // hand in the board's home) belongs to that directory's owner and group, as the board's own
  // files do: else the board, and a later run as its owner, could not write it.  A file that
  // cannot be given away (a file system that maps root to nobody) stays root's, and a note
  // says so; the run goes on.
  static void give_to_directory_owner(int fd, const std::string& dir_path, std::string_view name,
                                      const struct stat& dir) {
    if (::geteuid() != 0 || dir.st_uid == 0) return;
    if (::fchown(fd, dir.st_uid, dir.st_gid) == 0) return;
    add_note(shown_name(dir_path, name) + " was made by root and could not be given to user " +
             user_name(dir.st_uid) + ", the owner of its directory (" + std::strerror(errno) +
             "); give it to that user by hand.");
  }

  // The rights the create needs, write and search in the directory, as this process has them;
  // a file system mounted read-only refuses them too.
  bool can_create(const NormalizedPath& path, HostFailure& failure) override {
    another_host_call();
    std::optional<FoundDirectory> dir = file_directory(path, failure);
    if (!dir) return false;
    if (::faccessat(AT_FDCWD, dir->path.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    failure = failed(dir->path + path.components.back().name, errno, open_failure);
    return false;
  }

  // Only the entry that an open of the same path would find is removed: the file itself, never
  // a directory or another name of the same DOS form, and never through a directory link that
  // another user may have planted on the way.
  bool remove(const NormalizedPath& path, HostFailure& failure) override {
    another_host_call();
    std::optional<FoundDirectory> dir = file_directory(path, failure);
    if (!dir) return false;
    struct stat st;
    std::optional<std::string> name =
        find_entry(dir->path, path.components.back(), true, st, failure);
    if (name) {
      if (S_ISDIR(st.st_mode)) {
        note_failed_host_call(dir->path + *name, EISDIR);
        failure = HostFailure::access_refused;
        return false;
      }
      ReachedDirectory reached;
      if (!reach_directory(*dir, true, reached, failure)) {
        note_refusal(reached.refusal, failure);
        return false;
      }
      const std::string relative = reached.prefix + *name;
      const int at = reached.fd.get();
      const int removed =
          at == AT_FDCWD ? ::unlink(relative.c_str()) : ::unlinkat(at, relative.c_str(), 0);
      if (removed != 0 && errno != ENOENT) {
        failure = failed(dir->path + *name, errno, sync_failure);
        return false;
      }
      held_listing().drop(dir->path, *name);  // the listing of a pass stays true
    } else if (failure != HostFailure::not_found) {
      return false;
    }
    return sync_directory(dir->path, failure);
  }

  // The file is opened for reading as every open reaches it, and asked through that descriptor.
  bool writers_of(const NormalizedPath& path, HostWriters& writers, HostFailure& failure) override {
    std::unique_ptr<HostFile> file = open(path, HostAccess::read_only, failure);
    if (!file) return false;
    writers = static_cast<PosixHostFile&>(*file).writers();
    return file->close(failure);
  }

  bool look_up(const NormalizedPath& path, EntryStatus& status, HostFailure& failure) override {
    another_host_call();
    std::optional<FoundDirectory> dir = file_directory(path, failure);
    if (!dir) return false;
    struct stat st;
    std::optional<std::string> name =
        find_entry(dir->path, path.components.back(), true, st, failure, false);
    status = EntryStatus{};
    if (!name) {
      if (failure != HostFailure::not_found) return false;
      forget_failed_host_call();  // a missing entry is an answer, not a failure
      failure = HostFailure::none;
      return true;
    }
    status.kind = S_ISREG(st.st_mode)   ? EntryKind::regular
                  : S_ISDIR(st.st_mode) ? EntryKind::directory
                  : S_ISLNK(st.st_mode) ? EntryKind::link
                                        : EntryKind::other;
    status.name = std::move(*name);
    status.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    status.size = static_cast<std::int64_t>(st.st_size);
    return true;
  }

  bool rename(const NormalizedPath& from, const NormalizedPath& to, HostFailure& failure) override {
    another_host_call();
    const ForgetListingAfterChange forget;
    Reached source;
    if (!reach_for_change(from, source, failure)) return false;
    struct stat st;
    std::optional<std::string> name =
        find_entry(source.found.path, from.components.back(), true, st, failure, false);
    if (!name) return false;
    Reached target;
    if (!reach_for_change(to, target, failure)) return false;
    const std::string old_name = source.at.prefix + *name;
    const std::string new_name = target.at.prefix + to.components.back().original;
    if (::renameat(source.at.fd.get(), old_name.c_str(), target.at.fd.get(), new_name.c_str()) == 0)
      return true;
    failure = failed(source.found.path + *name, errno);
    return false;
  }

  bool make_directory(const NormalizedPath& path, HostFailure& failure) override {
    another_host_call();
    const ForgetListingAfterChange forget;
    Reached parent;
    if (!reach_for_change(path, parent, failure)) return false;
    const std::string name = parent.at.prefix + path.components.back().name;
    if (::mkdirat(parent.at.fd.get(), name.c_str(), 0777) == 0) return true;
    failure = failed(parent.found.path + path.components.back().name, errno);
    return false;
  }

  bool remove_entry(const NormalizedPath& path, HostFailure& failure) override {
    another_host_call();
    const ForgetListingAfterChange forget;
    Reached parent;
    if (!reach_for_change(path, parent, failure)) return false;
    struct stat st;
    std::optional<std::string> name =
        find_entry(parent.found.path, path.components.back(), true, st, failure, false);
    if (!name) {
      if (failure != HostFailure::not_found) return false;
      forget_failed_host_call();
      failure = HostFailure::none;
      return true;
    }
    const std::string relative = parent.at.prefix + *name;
    const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(parent.at.fd.get(), relative.c_str(), flags) == 0 || errno == ENOENT)
      return true;
    failure = failed(parent.found.path + *name, errno);
    return false;
  }

  bool list_directory(const NormalizedPath& path, std::vector<std::string>& names,
                      HostFailure& failure) override {
    another_host_call();
    Reached parent;
    if (!reach_for_change(path, parent, failure)) return false;
    struct stat st;
    std::optional<std::string> name =
        find_entry(parent.found.path, path.components.back(), true, st, failure, false);
    if (!name) return false;
    const std::string relative = parent.at.prefix + *name;
    const int fd = retry_on_interrupt([&] {
      return ::openat(parent.at.fd.get(), relative.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) {
      const int code = errno == ELOOP ? ENOTDIR : errno;
      failure = failed(parent.found.path + *name, code);
      if (code == ENOTDIR) failure = HostFailure::access_refused;
      return false;
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      failure = failed(parent.found.path + *name, errno);
      ::close(fd);
      return false;
    }
    names.clear();
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return true;
  }

  bool sync_directory_of(const NormalizedPath& path, HostFailure& failure) override {
    another_host_call();
    return sync_at_directory_of(path, failure, [](int fd) { return ::fsync(fd); });
  }

  bool sync_file_system_of(const NormalizedPath& path, HostFailure& failure) override {
    another_host_call();
    return sync_at_directory_of(path, failure, [](int fd) { return ::syncfs(fd); });
  }

  char current_drive() override { return 'C'; }

  // The programs never change their working directory, so while a run lasts its DOS form and
  // its status are taken from the host once, at the first open, instead of at every open.
  std::optional<std::string> current_directory(char drive) override {
    if (drive != 'C') return std::nullopt;
    if (held_directory_) return held_directory_;
    std::optional<std::string> found = working_directory();
    if (holding_) held_directory_ = found;
    return found;
  }

  // Every name of a run is made from the one answer held, without a copy of it for each.
  const std::string* held_current_directory(char drive) override {
    if (drive != 'C' || !held_directory_) return nullptr;
    return &*held_directory_;
  }

  // The directory's full path is asked of the host once, and only when an entry is kept.
  std::vector<std::string> entries_of(const NormalizedPath& directory,
                                      const std::function<bool(std::string_view)>& keep) override {
    another_host_call();
    std::vector<std::string> paths;
    HostFailure failure = HostFailure::none;
    const std::optional<FoundDirectory> dir = find_directory(directory, failure);
    if (!dir) return paths;
    std::optional<std::string> shown;
    (void)for_each_entry(dir->path, [&](std::string_view name) {
      if (keep && !keep(name)) return;
      if (!shown) shown = shown_name(dir->path, "");
      paths.push_back(*shown + std::string(name));
    });
    return paths;
  }

  std::string working_directory_path() override {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
  }

  void hold_listings(bool hold) override {
    HeldListing& held = held_listing();
    held.passes += hold ? 1 : -1;
    if (held.passes == 0) held.forget();
  }

  void hold_current_directory(bool hold) override {
    holding_ = hold;
    held_directory_.reset();
    held_status_.reset();
  }

 private:
  // A sync (`sync_call` on a descriptor) through the directory that holds the last component of
  // `path`, reached as every change reaches it: never through a link planted on the way.
  template <typename SyncCall>
  bool sync_at_directory_of(const NormalizedPath& path, HostFailure& failure, SyncCall sync_call) {
    Reached parent;
    if (!reach_for_change(path, parent, failure)) return false;
    int fd = parent.at.fd.get();
    bool own = false;
    if (fd == AT_FDCWD) {
      const std::string dir = parent.at.prefix.empty() ? "." : parent.at.prefix;
      fd = retry_on_interrupt(
          [&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
      if (fd < 0) {
        failure = failed(parent.found.path, errno);
        return false;
      }
      own = true;
    }
    const bool done = synced(retry_on_interrupt([&] { return sync_call(fd); }));
    if (!done) failure = failed(parent.found.path, errno, sync_failure);
    if (own) ::close(fd);
    return done;
  }

  static std::optional<std::string> working_directory() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd && errno == ENOMEM) out_of_memory();
    if (!cwd || cwd.get()[0] != '/') return std::nullopt;
    std::string result;
    std::string_view rest = cwd.get();
    while (!rest.empty()) {
      rest.remove_prefix(1);  // the "/"
      std::size_t slash = rest.find('/');
      std::string_view host_name = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
      if (host_name.empty()) continue;
      std::optional<std::string> form = dos_name_form(host_name);
      if (!form) return std::nullopt;
      if (!result.empty()) result += '\\';
      result += *form;
    }
    return result;
  }

  // What the host says of the directory `dir` where the search starts; the working directory's
  // is held with its DOS form.
  bool start_status(const std::string& dir, struct stat& st, HostFailure& failure) {
    const bool working = dir == "./";
    if (working && held_status_) {
      st = *held_status_;
      return true;
    }
    if (::stat(dir.c_str(), &st) != 0) {
      failure =
          errno == ENOENT || errno == ENOTDIR ? HostFailure::path_not_found : failure_of(errno);
      return false;
    }
    if (working && holding_) held_status_ = st;
    return true;
  }

  // The directory that holds the file `path` names.  A path that names a directory is refused
  // as the host refuses a directory opened as a file.
  std::optional<FoundDirectory> file_directory(const NormalizedPath& path, HostFailure& failure) {
    // Found in place, the one object handed back: a directory's path and status are not moved.
    std::optional<FoundDirectory> dir(std::in_place);
    if (!find_directory(path, *dir, failure)) {
      dir.reset();
    } else if (path.names_directory || path.components.empty()) {
      failure = failed(dir->path, EISDIR);
      dir.reset();
    }
    return dir;
  }

  // The directory that holds the last component, or the directory named when the path ends with
  // a separator.
  std::optional<FoundDirectory> find_directory(const NormalizedPath& path, HostFailure& failure) {
    std::optional<FoundDirectory> dir(std::in_place);
    if (!find_directory(path, *dir, failure)) dir.reset();
    return dir;
  }

  // The same, found into `dir`, a directory not yet found; false with `failure` set.
  bool find_directory(const NormalizedPath& path, FoundDirectory& dir, HostFailure& failure) {
    if (path.drive != 'C') {
      failure = HostFailure::no_such_unit;
      return false;
    }
    std::size_t kept = 0;
    while (kept < path.components.size() && path.components[kept].from_current_directory) ++kept;
    start_directory(path, kept, dir.path);
    if (!start_status(dir.path, dir.status, failure)) return false;
    std::size_t end = path.components.size();
    if (!path.names_directory && end > 0) --end;  // the last component is the file
    for (std::size_t i = kept; i < end; ++i) {
      if (!enter_directory(dir, path.components[i], failure)) return false;
    }
    return true;
  }

  // The directory of a path's last component, found and reached for a change of its entries:
  // never through a link that another user may have planted on the way.
  struct Reached {
    FoundDirectory found;
    ReachedDirectory at;
  };
  bool reach_for_change(const NormalizedPath& path, Reached& reached, HostFailure& failure) {
    std::optional<FoundDirectory> dir = file_directory(path, failure);
    if (!dir) return false;
    reached.found = std::move(*dir);
    if (reach_directory(reached.found, true, reached.at, failure)) return true;
    note_refusal(reached.at.refusal, failure);
    return false;
  }

  // A refused create is told to the operator: nothing else will be tried in its place.
  static void note_refusal(const std::string& line, HostFailure failure) {
    if (failure == HostFailure::planted_link && !line.empty()) add_note(line);
  }

  // Opens the regular file `name` found in `dir`.  With `changed` (not null) the name comes from
  // a listing held in a pass and no status call was made: it is opened without following a
  // link, and when it is gone, or a link now outside a guarded directory, nothing is noted and
  // `changed` is set, for the caller to look it up afresh.
  static std::unique_ptr<HostFile> open_regular(const FoundDirectory& dir, const std::string& name,
                                                HostAccess access, HostFailure& failure,
                                                bool* changed = nullptr) {
    const bool writing = access != HostAccess::read_only;
    // A way that nobody else can change is taken by the file's host path from the working
    // directory, as reach_directory would give it, without a copy of the directory's path; on
    // a guarded way every directory is opened in turn and the file named in the last of them.
    ReachedDirectory reached;
    if (dir.guarded_way && !reach_directory(dir, writing, reached, failure)) return nullptr;
    // The file's host path, and the name it is opened by: the same unless the directory was
    // opened on the way.
    std::string full = dir.path + name;
    const std::string opened_by = dir.guarded_way ? reached.prefix + name : std::string();
    const std::string& relative = opened_by.empty() ? full : opened_by;
    const int at = reached.fd.get();
    const bool guarded = others_can_change(dir.status);
    const bool listed = changed != nullptr;
    int fd = retry_on_interrupt([&] {
      return ::openat(at, relative.c_str(),
                      open_flags(access) | (guarded || listed ? O_NOFOLLOW : 0));
    });
    if (fd < 0 && listed && (errno == ENOENT || (errno == ELOOP && !guarded))) {
      *changed = true;
      return nullptr;
    }
    struct stat link;
    if (fd < 0 && guarded && errno == ELOOP &&
        ::fstatat(at, relative.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
      if (!followable(dir.status, link)) {
        reached.refusal = planted_link_line(dir.path, name, dir.status, link);
        if (writing) {
          note_failed_host_call(full, ELOOP);
          failure = HostFailure::planted_link;
          return nullptr;
        }
      }
      fd = retry_on_interrupt([&] { return ::openat(at, relative.c_str(), open_flags(access)); });
    }
    if (fd < 0) {
      failure = failed(full, errno, open_failure);
      return nullptr;
    }
    std::unique_ptr<PosixHostFile> file;
    try {
      file = std::make_unique<PosixHostFile>(fd, std::move(full), dir.path.size(),
                                             std::move(reached.refusal));
    } catch (...) {
      ::close(fd);
      throw;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // changed since it was found
      note_failed_host_call(file->host_path(), S_ISDIR(st.st_mode) ? EISDIR : 0);
      failure = HostFailure::access_refused;
      return nullptr;
    }
    g_length_found_for = file.get();
    g_length_found = static_cast<std::int64_t>(st.st_size);
    // The descriptor keeps O_NONBLOCK: on a regular file it changes nothing, every transfer
    // and sync waits for the device as it would without it.
    return file;
  }

  bool holding_ = false;
  std::optional<std::string> held_directory_;
  std::optional<struct stat> held_status_;
};

// The host's file system: process-wide, as the host's own files outlive every run.
PosixHostFileSystem g_posix;

}  // namespace

HostFileSystem& posix_host_file_system() { return g_posix; }

HostFileSystem& host_file_system() {
  HostFileSystem* const in_use = InUse<HostFileSystem>::find();
  return in_use != nullptr ? *in_use : g_posix;
}

LookupPass::LookupPass() : fs_(host_file_system()) { fs_.hold_listings(true); }

LookupPass::~LookupPass() { fs_.hold_listings(false); }

}  // namespace rt
