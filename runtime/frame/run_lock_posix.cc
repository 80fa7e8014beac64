// The run lock on POSIX: flock(2) on a descriptor of the working directory, which the kernel
// gives back when the process ends (the display file's lock is taken on its own descriptor by
// the host file layer).  The descriptor is close-on-exec and above the standard
// descriptors, so it is never taken for one of them and never outlives the run in a child.
// Record files stay unlocked (other programs of the board may keep writing the logs), the display
// file aside, which a run locks for its update; only runs of these programs take these locks,
// and none of them waits for one.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "runtime/base/system_call.h"
#include "runtime/frame/run_lock.h"

namespace rt {

namespace {

constexpr std::string_view kOtherRun[] = {"Another run is under way in ", "; nothing was done."};
constexpr std::string_view kNoLock[] = {"No lock can be had on ", "; the run goes on without it."};

// Writes one line on standard error, `text` around `where`, without asking for memory.
void report(const std::string_view (&text)[2], std::string_view where) noexcept {
  write_diagnostic(text[0]);
  write_diagnostic(where);
  write_diagnostic(text[1]);
  write_diagnostic("\n");
}

// Writes `text` about the board, the absolute working directory, on standard error.
void report_on_board(const std::string_view (&text)[2]) noexcept {
  char dir[4096];
  report(text, ::getcwd(dir, sizeof dir) != nullptr ? dir : ".");
}

// A descriptor of the working directory above the standard ones, or -1.
int open_working_directory() noexcept {
  const int fd = retry_on_interrupt([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int above = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return above;
}

// The descriptor that holds the lock, kept open to the end of the process, after the run's
// context is gone: the lock goes only with the process, whatever way it ends.
int g_lock_fd = -1;

}  // namespace

bool take_run_lock() noexcept {
  if (g_lock_fd >= 0) return true;  // this process holds the board already
  // A directory that cannot be opened or locked (no read right, a file system without locks)
  // leaves the run as it was before there was a lock, and the operator is told.
  const int fd = open_working_directory();
  if (fd < 0) {
    report_on_board(kNoLock);
    return true;
  }
  const int result = retry_on_interrupt([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  if (result == 0) {
    g_lock_fd = fd;
    return true;
  }
  const bool held_elsewhere = errno == EWOULDBLOCK;
  ::close(fd);
  report_on_board(held_elsewhere ? kOtherRun : kNoLock);
  return !held_elsewhere;
}

void report_other_run(std::string_view where) noexcept { report(kOtherRun, where); }

std::string no_lock_note(std::string_view where) {
  return std::string(kNoLock[0]).append(where).append(kNoLock[1]);
}

}  // namespace rt
