// The run lock on POSIX: flock(2) on a descriptor of the working directory, which the kernel
// gives back when the process ends.  The descriptor is close-on-exec and above the standard
// descriptors, so it is never taken for one of them and never outlives the run in a child.
// Record files stay unlocked (other programs of the board may keep writing the logs); only
// runs of these programs take this lock, and none of them waits for it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/run_lock.h"
#include "runtime/system_call.h"

namespace rt {

namespace {

// "Another run is under way in DIR; nothing was done." with the absolute working directory,
// written without asking for memory.
void report_other_run() noexcept {
  char dir[4096];
  const char* where = ::getcwd(dir, sizeof dir) != nullptr ? dir : ".";
  write_all(STDERR_FILENO, "Another run is under way in ");
  write_all(STDERR_FILENO, where);
  write_all(STDERR_FILENO, "; nothing was done.\n");
}

// A descriptor of the working directory above the standard ones, or -1.
int open_working_directory() noexcept {
  const int fd = retry_on_interrupt([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int above = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return above;
}

int g_lock_fd = -1;  // the descriptor that holds the lock, kept open to the end

}  // namespace

bool take_run_lock() noexcept {
  if (g_lock_fd >= 0) return true;  // this process holds the board already
  // A directory that cannot be opened or locked (no read right, a file system without locks)
  // leaves the run as it was before there was a lock.
  const int fd = open_working_directory();
  if (fd < 0) return true;
  const int result = retry_on_interrupt([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  if (result == 0) {
    g_lock_fd = fd;
    return true;
  }
  const bool held_elsewhere = errno == EWOULDBLOCK;
  ::close(fd);
  if (!held_elsewhere) return true;
  report_other_run();
  return false;
}

}  // namespace rt
