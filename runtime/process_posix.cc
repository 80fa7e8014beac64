// The process around a run on Linux: closed standard descriptors and the write signals.
//
// A program started with a standard descriptor closed (`>&-`, a daemon, a careless crontab)
// would give that number to the first file it opens, and the console output would then go
// into the file.  So 0, 1 and 2 are made to stand on /dev/null first when closed.
//
// SIGPIPE (a reader that went away) and SIGXFSZ (the file-size limit) end a process by default
// in the middle of a write.  Both are ignored for the run: the write then fails with EPIPE, or
// stops short at the limit (EFBIG), and the console and the record files deal with that.
//
// From a program's final write to its exit the other ending signals are held back (blocked):
// the run then either ends before the final write, as a signal ends it, or ends with all of it
// done.  The exit discards what is still held back.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "runtime/process.h"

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

void keep_refused_writes_as_failures() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void hold_ending_signals() {
  sigset_t held;
  sigfillset(&held);
  // A fault of the program itself is never held back (it would come again at once), and the
  // job-control signals only stop and continue the process.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGTSTP, SIGTTIN,
                  SIGTTOU, SIGCONT})
    sigdelset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

}  // namespace rt
