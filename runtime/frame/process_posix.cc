// The process around a run on Linux: closed standard descriptors.
//
// A program started with a standard descriptor closed (`>&-`, a daemon, a careless crontab)
// would give that number to the first file it opens, and the console output would then go
// into the file.  So 0, 1 and 2 are made to stand on /dev/null first when closed.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/frame/process.h"

namespace rt {

namespace {

bool is_closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

bool open_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!is_closed(fd)) continue;
    // The lowest free number is taken, and every lower one is open by now: it is `fd`.
    const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

}  // namespace rt
