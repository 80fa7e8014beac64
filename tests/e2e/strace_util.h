// Helpers for end-to-end tests that run a program under strace (fault, delay and signal
// injection) and watch the traced process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "e2e/e2e_util.h"

namespace e2e {

/// strace on the PATH, or "".
inline std::string find_strace() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / "strace";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

/// A shell script in `dir` that runs `command` under strace with `options` (after `env`
/// settings, if any); the leak checker of a sanitizer build cannot work under a tracer, so it
/// is off for the traced program.
inline fs::path traced_script(const fs::path& dir, const std::string& options,
                              const std::string& command, const std::string& env = "") {
  const fs::path script = dir / "traced.sh";
  write_file(script,
             "#!/bin/sh\n"
             "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
             "export ASAN_OPTIONS\n" +
                 env + "exec '" + find_strace() + "' -qq " + options + " -- " + command + "\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  return script;
}

/// A shell command that runs `command` under strace with `options`, the trace itself thrown
/// away (for a pane of the terminal tests); the leak checker is off as in traced_script.
inline std::string traced_command(const std::string& options, const std::string& command) {
  return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" '" + find_strace() +
         "' -qq -o /dev/null " + options + " -- " + command;
}

/// Calls by name in an strace log ("[pid] name(args) = result" per line; signal and exit lines
/// are passed over).
inline std::map<std::string, long> count_calls(const std::string& log) {
  std::map<std::string, long> calls;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find_first_not_of("0123456789 ");
    if (at == std::string::npos || line.compare(at, 3, "---") == 0 ||
        line.compare(at, 3, "+++") == 0)
      continue;
    const std::size_t paren = line.find('(', at);
    if (paren == std::string::npos) continue;
    ++calls[line.substr(at, paren - at)];
  }
  return calls;
}

/// Whether strace can trace here (it may be missing, or ptrace refused in a container).
inline bool strace_works() {
  static const bool works = [] {
    if (find_strace().empty()) return false;
    ScratchDirectory probe;
    return run(traced_script(probe.path(), "-o /dev/null", "/bin/true").string(), probe.path())
               .status == 0;
  }();
  return works;
}

/// The process that strace runs: the latest child of `tracer` (strace may have short-lived
/// helpers before it), or 0 while there is none.
inline pid_t tracee_of(pid_t tracer) {
  std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) +
                         "/children");
  pid_t child = 0;
  for (pid_t next; children >> next;) child = next;
  return child;
}

/// The path that process `pid` is opening at this moment (it stands in openat, as when strace
/// holds the call back), or "" when it is in no openat.
inline std::string path_being_opened(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, dirfd, address;
  syscall >> number >> dirfd >> address;
#if defined(__x86_64__)
  if (number != "257") return "";
#else
  if (number != "56") return "";
#endif
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return "";
  char path[512] = {};
  const ssize_t n =
      pread(mem, path, sizeof path - 1, static_cast<off_t>(std::stoull(address, nullptr, 16)));
  close(mem);
  return n > 0 ? std::string(path) : std::string();
}

}  // namespace e2e
