// The POSIX host file system.  Drive C: is the host root "/" and the current drive; every other
// drive letter is a unit this system does not have.  The current directory of C: is the host's
// working directory in DOS form.  A normalised path is found one component at a time.  A
// directory on the way matches an entry whose name equals the component as it was given, else
// equals it ignoring ASCII case, else has the component's DOS form (the first such name in byte
// order; a component written with an empty extension, "DISP.", has the form "DISP").  The file
// itself matches only an entry spelled as it was given or as its normalised name, letter case
// aside: a host name that merely shortens to the same DOS form ("veldor.bbsold") is another
// file.  The components that came from the current directory stand for the working directory
// itself and are not searched again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/base/ascii.h"
#include "runtime/base/memory.h"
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

// A sync that the file system does not offer for this file (EINVAL) has nothing to wait for.
bool synced(int result) { return result == 0 || errno == EINVAL; }

// Waits until the directory `directory` (a host path) has reached the storage device.
bool sync_directory(const std::string& directory, HostFailure& failure) {
  const int dir = retry_on_interrupt(
      [&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dir < 0) {
    failure = failure_of(errno);
    return false;
  }
  const bool done = synced(retry_on_interrupt([&] { return ::fsync(dir); }));
  if (!done) failure = sync_failure(errno);
  ::close(dir);
  return done;
}

class PosixHostFile final : public HostFile {
 public:
  // `directory` is the host path of the directory the file was found in, ending in "/".
  PosixHostFile(int fd, std::string path, std::string directory)
      : fd_(fd), path_(std::move(path)), directory_(std::move(directory)) {}
  ~PosixHostFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  long read_at(std::uint64_t offset, char* data, std::size_t size, HostFailure& failure) override {
    const ssize_t n =
        retry_on_interrupt([&] { return ::pread(fd_, data, size, static_cast<off_t>(offset)); });
    if (n < 0) failure = failure_of(errno);
    return static_cast<long>(n);
  }

  long write_at(std::uint64_t offset, const char* data, std::size_t size,
                HostFailure& failure) override {
    const ssize_t n =
        retry_on_interrupt([&] { return ::pwrite(fd_, data, size, static_cast<off_t>(offset)); });
    if (n < 0 && is_full(errno)) return 0;
    if (n < 0) failure = failure_of(errno);
    return static_cast<long>(n);
  }

  std::int64_t size(HostFailure& failure) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      failure = failure_of(errno);
      return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
  }

  bool truncate(std::uint64_t size, HostFailure& failure) override {
    if (retry_on_interrupt([&] { return ::ftruncate(fd_, static_cast<off_t>(size)); }) == 0)
      return true;
    failure = sync_failure(errno);
    return false;
  }

  bool sync(SyncScope scope, HostFailure& failure) override {
    if (scope == SyncScope::data) {
      if (synced(retry_on_interrupt([&] { return ::fdatasync(fd_); }))) return true;
      failure = sync_failure(errno);
      return false;
    }
    if (!synced(retry_on_interrupt([&] { return ::fsync(fd_); }))) {
      failure = sync_failure(errno);
      return false;
    }
    return sync_directory(directory_, failure);
  }

  std::string identity(HostFailure& failure) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      failure = failure_of(errno);
      return {};
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }

  // flock, as the run lock takes it: the lock belongs to this open of the file, so another
  // run's open of the same file is kept out, and it goes with the descriptor at the close.
  HostLock lock() override {
    if (retry_on_interrupt([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) == 0)
      return HostLock::taken;
    return errno == EWOULDBLOCK ? HostLock::held : HostLock::unavailable;
  }

  std::string host_name() const override {
    std::unique_ptr<char, decltype(&std::free)> full(::realpath(path_.c_str(), nullptr),
                                                     &std::free);
    return full ? std::string(full.get()) : path_;
  }

  bool close(HostFailure& failure) override {
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after an interrupted close as well; it is not retried.
    if (::close(fd) == 0 || errno == EINTR) return true;
    failure = failure_of(errno);
    return false;
  }

 private:
  int fd_;
  std::string path_;
  std::string directory_;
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

// Finds the entry of the directory `dir` (a host path ending in "/") that `component` names: a
// directory on the way (`is_file` false) also by its DOS form, the file only by its letters.
// Its host name with what the host says of it in `st`, or nothing (`failure` not_found, or why
// the host refused to tell).
std::optional<std::string> find_entry(const std::string& dir, const PathComponent& component,
                                      bool is_file, struct stat& st, HostFailure& failure) {
  if (::stat((dir + component.original).c_str(), &st) == 0) return component.original;
  if (errno != ENOENT && errno != ENAMETOOLONG) {
    failure = failure_of(errno);
    return std::nullopt;
  }
  std::optional<std::string> best[static_cast<int>(Match::count)];
  auto offer = [&](Match how, std::string_view name) {
    std::optional<std::string>& slot = best[static_cast<int>(how)];
    if (!slot || name < *slot) slot = std::string(name);
  };
  if (DIR* listing = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (equal_ignoring_case(name, component.original)) {
        offer(Match::letters, name);
      } else if (is_file) {
        if (equal_ignoring_case(name, component.name)) offer(Match::name, name);
      } else if (dos_name_form(name) == directory_form(component)) {
        offer(Match::form, name);
      }
    }
    ::closedir(listing);
  } else if (errno == ENOMEM) {
    failure = HostFailure::out_of_memory;
    return std::nullopt;
  }
  // A directory that cannot be listed shows only the entries named exactly.
  failure = HostFailure::not_found;
  for (std::optional<std::string>& found : best) {
    if (!found) continue;
    if (::stat((dir + *found).c_str(), &st) != 0) {
      failure = errno == ENOENT ? HostFailure::not_found : failure_of(errno);
      return std::nullopt;
    }
    return found;
  }
  return std::nullopt;
}

// Finds `component` in `dir` and appends it to `dir` as a directory.  A component that is
// missing or is no directory is path_not_found; any other failure stays as the host gave it.
bool enter_directory(std::string& dir, const PathComponent& component, HostFailure& failure) {
  struct stat st;
  std::optional<std::string> name = find_entry(dir, component, false, st, failure);
  if (!name) {
    if (failure == HostFailure::not_found) failure = HostFailure::path_not_found;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    failure = HostFailure::path_not_found;
    return false;
  }
  dir += *name + "/";
  return true;
}

// Where the search starts: the root, or the working directory, or as far above it as ".."
// components took away components of the current directory.
std::string start_directory(const NormalizedPath& path, std::size_t kept) {
  if (!path.relative) return std::string(1, '/');
  if (kept == path.current_depth) return std::string("./");
  std::string up;
  for (std::size_t i = kept; i < path.current_depth; ++i) up.append("../");
  return up;
}

// The host path ("/", "./", "../../", then found names each with "/") of the directory that
// holds the last component, or of the directory named when the path ends with a separator.
std::optional<std::string> find_directory(const NormalizedPath& path, HostFailure& failure) {
  if (path.drive != 'C') {
    failure = HostFailure::no_such_unit;
    return std::nullopt;
  }
  std::size_t kept = 0;
  while (kept < path.components.size() && path.components[kept].from_current_directory) ++kept;
  std::string dir = start_directory(path, kept);
  std::size_t end = path.components.size();
  if (!path.names_directory && end > 0) --end;  // the last component is the file
  for (std::size_t i = kept; i < end; ++i) {
    if (!enter_directory(dir, path.components[i], failure)) return std::nullopt;
  }
  return dir;
}

// Every open is without waiting: the name was found a moment before, and what is opened may
// have been swapped for a FIFO or a device since, whose open would wait for a partner for ever.
// The opened file itself is then checked (a regular file ignores O_NONBLOCK).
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
  std::unique_ptr<HostFile> open(const NormalizedPath& path, HostAccess access,
                                 HostFailure& failure) override {
    std::optional<std::string> dir = find_directory(path, failure);
    if (!dir) return nullptr;
    if (path.names_directory || path.components.empty()) {
      failure = HostFailure::access_refused;
      return nullptr;
    }
    struct stat st;
    std::optional<std::string> name = find_entry(*dir, path.components.back(), true, st, failure);
    if (!name) return nullptr;
    std::string host_path = *dir + *name;
    if (!S_ISREG(st.st_mode)) {
      failure = HostFailure::access_refused;
      return nullptr;
    }
    return open_regular(host_path, *dir, access, failure);
  }

  bool create(const NormalizedPath& path, HostFailure& failure) override {
    std::optional<std::string> dir = find_directory(path, failure);
    if (!dir) return false;
    if (path.names_directory || path.components.empty()) {
      failure = HostFailure::access_refused;
      return false;
    }
    std::string host_path = *dir + path.components.back().name;
    const int fd = retry_on_interrupt([&] {
      return ::open(host_path.c_str(), O_CREAT | open_flags(HostAccess::write_only), 0666);
    });
    if (fd < 0) {
      failure = open_failure(errno);
      return false;
    }
    ::close(fd);
    return true;
  }

  // Only the entry that an open of the same path would find is removed: the file itself, never
  // a directory or another name of the same DOS form.
  bool remove(const NormalizedPath& path, HostFailure& failure) override {
    std::optional<std::string> dir = find_directory(path, failure);
    if (!dir) return false;
    if (path.names_directory || path.components.empty()) {
      failure = HostFailure::access_refused;
      return false;
    }
    struct stat st;
    std::optional<std::string> name = find_entry(*dir, path.components.back(), true, st, failure);
    if (name) {
      if (S_ISDIR(st.st_mode)) {
        failure = HostFailure::access_refused;
        return false;
      }
      if (::unlink((*dir + *name).c_str()) != 0 && errno != ENOENT) {
        failure = sync_failure(errno);
        return false;
      }
    } else if (failure != HostFailure::not_found) {
      return false;
    }
    return sync_directory(*dir, failure);
  }

  char current_drive() override { return 'C'; }

  // The programs never change their working directory, so while a run lasts its DOS form is
  // taken from the host once, at the first open, instead of at every open.
  std::optional<std::string> current_directory(char drive) override {
    if (drive != 'C') return std::nullopt;
    if (held_directory_) return held_directory_;
    std::optional<std::string> found = working_directory();
    if (holding_) held_directory_ = found;
    return found;
  }

  void hold_current_directory(bool hold) override {
    holding_ = hold;
    held_directory_.reset();
  }

 private:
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

 private:
  static std::unique_ptr<HostFile> open_regular(const std::string& host_path,
                                                const std::string& directory, HostAccess access,
                                                HostFailure& failure) {
    const int fd =
        retry_on_interrupt([&] { return ::open(host_path.c_str(), open_flags(access)); });
    if (fd < 0) {
      failure = open_failure(errno);
      return nullptr;
    }
    std::unique_ptr<HostFile> file;
    try {
      file = std::make_unique<PosixHostFile>(fd, host_path, directory);
    } catch (...) {
      ::close(fd);
      throw;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // changed since it was found
      failure = HostFailure::access_refused;
      return nullptr;
    }
    // Transfers on the regular file wait as always.  The status flags are the open's own, so
    // they are set without asking for them first.
    ::fcntl(fd, F_SETFL, open_flags(access) & ~O_NONBLOCK);
    return file;
  }

  bool holding_ = false;
  std::optional<std::string> held_directory_;
};

PosixHostFileSystem g_posix;
HostFileSystem* g_installed = nullptr;

}  // namespace

HostFileSystem& host_file_system() { return g_installed != nullptr ? *g_installed : g_posix; }

void set_host_file_system(HostFileSystem* fs) noexcept { g_installed = fs; }

}  // namespace rt
