// stop_at_call: runs a command, and every process it starts, under ptrace and holds it back at
// the N-th call that changes something under a directory, counted over all its processes in
// the order they make them.  At that instant, with the call not yet made, it runs a cut command
// (a file-system shutdown, a copy of the disk image), then kills every process of the command
// and ends.  Run with an N past the last call, it lets the command finish and lists the calls.
//
//   stop_at_call --at N --under DIR --cut 'SHELL COMMAND' --report FILE -- COMMAND [ARG...]
//
// The report gets one line per call counted ("K PID CALL PATH"), then "stopped at K" when
// the command was held back and cut there, or "ended with status S" when it finished first.
// Exit status: 0 after a cut, 3 when the command finished before the N-th call, 2 for a wrong
// command line or a tracer that could not work (the reason on standard error).
//
// Counted are the calls that can change a file or a directory entry: the opens that write,
// create or truncate, every write, truncation, allocation, sync and rename, and every creation
// and removal of an entry, when the file or the directory they change lies under DIR (a file
// by its descriptor, a name by its directory descriptor or the process's working directory).
// A sync of the whole system is counted wherever it is made.  Reads are not counted: a cut
// between two reads leaves the disk as the cut after the write before them.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Options {
  long at = 0;
  std::string under, cut, report;
  std::vector<char*> command;
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "stop_at_call: %s\n", why.c_str());
  std::exit(2);
}

std::string link_target(const std::string& link) {
  char buffer[4096];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The text at `address` in the memory of process `pid` (a path argument of its call).
std::string text_of(pid_t pid, unsigned long long address) {
  std::string text;
  char chunk[256];
  while (text.size() < 4096) {
    iovec local{chunk, sizeof chunk};
    iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof chunk};
    const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n <= 0) break;
    const std::size_t length = strnlen(chunk, static_cast<std::size_t>(n));
    text.append(chunk, length);
    if (length < static_cast<std::size_t>(n)) break;
  }
  return text;
}

std::string proc(pid_t pid, const std::string& what) {
  return "/proc/" + std::to_string(pid) + "/" + what;
}

// The path of a name given to a call relative to directory descriptor `dirfd`.
std::string path_at(pid_t pid, long long dirfd, unsigned long long address) {
  const std::string name = text_of(pid, address);
  if (!name.empty() && name[0] == '/') return name;
  const std::string base = static_cast<int>(dirfd) == AT_FDCWD
                               ? link_target(proc(pid, "cwd"))
                               : link_target(proc(pid, "fd/" + std::to_string(dirfd)));
  return base + "/" + name;
}

std::string path_of_fd(pid_t pid, unsigned long long fd) {
  return link_target(proc(pid, "fd/" + std::to_string(fd)));
}

bool opens_to_change(unsigned long long flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

// The name of a call that may change something and the paths it changes; an empty name for
// any other call.
struct Change {
  const char* call = nullptr;
  std::vector<std::string> paths;
};

Change change_of(pid_t pid, const __ptrace_syscall_info& info) {
  const auto& a = info.entry.args;
  const auto at = [&](int dirfd_arg, int name_arg) {
    return path_at(pid, static_cast<long long>(a[dirfd_arg]), a[name_arg]);
  };
  const auto cwd = [&](int name_arg) { return path_at(pid, AT_FDCWD, a[name_arg]); };
  const auto fd = [&](int fd_arg) { return path_of_fd(pid, a[fd_arg]); };
  switch (info.entry.nr) {
    case SYS_open: return opens_to_change(a[1]) ? Change{"open", {cwd(0)}} : Change{};
    case SYS_openat: return opens_to_change(a[2]) ? Change{"openat", {at(0, 1)}} : Change{};
    case SYS_creat: return {"creat", {cwd(0)}};
    case SYS_write: return {"write", {fd(0)}};
    case SYS_pwrite64: return {"pwrite64", {fd(0)}};
    case SYS_writev: return {"writev", {fd(0)}};
    case SYS_pwritev: return {"pwritev", {fd(0)}};
    case SYS_pwritev2: return {"pwritev2", {fd(0)}};
    case SYS_ftruncate: return {"ftruncate", {fd(0)}};
    case SYS_truncate: return {"truncate", {cwd(0)}};
    case SYS_fallocate: return {"fallocate", {fd(0)}};
    case SYS_copy_file_range: return {"copy_file_range", {fd(2)}};
    case SYS_fsync: return {"fsync", {fd(0)}};
    case SYS_fdatasync: return {"fdatasync", {fd(0)}};
    case SYS_sync_file_range: return {"sync_file_range", {fd(0)}};
    case SYS_syncfs: return {"syncfs", {fd(0)}};
    case SYS_sync: return {"sync", {"/"}};
    case SYS_mkdir: return {"mkdir", {cwd(0)}};
    case SYS_mkdirat: return {"mkdirat", {at(0, 1)}};
    case SYS_rmdir: return {"rmdir", {cwd(0)}};
    case SYS_unlink: return {"unlink", {cwd(0)}};
    case SYS_unlinkat: return {"unlinkat", {at(0, 1)}};
    case SYS_rename: return {"rename", {cwd(0), cwd(1)}};
    case SYS_renameat: return {"renameat", {at(0, 1), at(2, 3)}};
    case SYS_renameat2: return {"renameat2", {at(0, 1), at(2, 3)}};
    case SYS_link: return {"link", {cwd(1)}};
    case SYS_linkat: return {"linkat", {at(2, 3)}};
    case SYS_symlink: return {"symlink", {cwd(1)}};
    case SYS_symlinkat: return {"symlinkat", {at(1, 2)}};
    default: return {};
  }
}

bool is_under(const std::string& path, const std::string& dir) {
  return path == "/" || path == dir || path.rfind(dir + "/", 0) == 0;
}

Options read_options(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc) fail("option " + std::string(argv[i]) + " needs a value");
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--at") {
      o.at = std::atol(value.c_str());
    } else if (option == "--under") {
      char* resolved = realpath(value.c_str(), nullptr);
      if (resolved == nullptr) fail("cannot resolve " + value);
      o.under = resolved;
      std::free(resolved);
    } else if (option == "--cut") {
      o.cut = value;
    } else if (option == "--report") {
      o.report = value;
    } else {
      fail("unknown option " + option);
    }
  }
  for (++i; i < argc; ++i) o.command.push_back(argv[i]);
  o.command.push_back(nullptr);
  if (o.at < 1 || o.under.empty() || o.report.empty() || o.command.size() < 2)
    fail("usage: stop_at_call --at N --under DIR [--cut COMMAND] --report FILE -- COMMAND...");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = read_options(argc, argv);
  std::ofstream report(o.report, std::ios::trunc);
  if (!report) fail("cannot write " + o.report);

  const pid_t first = fork();
  if (first < 0) fail("cannot fork");
  if (first == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execvp(o.command[0], o.command.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(first, &status, 0) != first || !WIFSTOPPED(status)) fail("the command did not start");
  // A tracer that dies takes its tracees along, so that no process of the command outlives it.
  const long trace_options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                             PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, first, nullptr, trace_options) != 0) fail("ptrace refused");
  std::set<pid_t> tracees{first};
  ptrace(PTRACE_SYSCALL, first, nullptr, nullptr);

  long counted = 0;
  for (;;) {
    const pid_t pid = waitpid(-1, &status, __WALL);
    if (pid < 0) {
      if (errno == EINTR) continue;
      fail("lost the command's processes");
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      tracees.erase(pid);
      if (pid == first) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        report << "ended with status " << code << "\n";
        return 3;
      }
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    tracees.insert(pid);
    int deliver = 0;
    const int sig = WSTOPSIG(status);
    if (sig == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        const Change change = change_of(pid, info);
        bool counts = false;
        for (const std::string& path : change.paths) counts = counts || is_under(path, o.under);
        if (change.call != nullptr && counts) {
          ++counted;
          report << counted << ' ' << pid << ' ' << change.call;
          for (const std::string& path : change.paths) report << ' ' << path;
          report << '\n' << std::flush;
          if (counted == o.at) {
            // The process stands at the entry of the call, which it has not made: the disk is
            // cut as it stands, then every process of the command is killed.
            if (!o.cut.empty() && std::system(o.cut.c_str()) != 0)
              report << "cut command failed: " << o.cut << '\n';
            for (const pid_t t : tracees) kill(t, SIGKILL);
            while (waitpid(-1, &status, __WALL) > 0 || errno == EINTR) {
            }
            report << "stopped at " << counted << '\n';
            return 0;
          }
        }
      }
    } else if ((status >> 16) != 0) {
      // A fork, clone or exec event: the new process is traced from its first instruction,
      // and known at once, so that a cut before its first stop kills it too.
      const int event = status >> 16;
      unsigned long child = 0;
      if ((event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK ||
           event == PTRACE_EVENT_CLONE) &&
          ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &child) == 0)
        tracees.insert(static_cast<pid_t>(child));
    } else if (sig == SIGSTOP) {
      // The first stop of a process that was just attached (nothing of the command stops
      // itself): passed over.
    } else {
      deliver = sig;
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
  }
}
