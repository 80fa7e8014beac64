// Helpers for end-to-end tests: a scratch directory per test, files in and out of it, and a run
// of a real binary there with redirected standard input and output and a time limit.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"

namespace e2e {

namespace fs = std::filesystem;

using test_support::ScratchDirectory;

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// What a run left behind.
struct RunResult {
  int status = -1;        // exit status, or 128 + signal number
  bool signaled = false;  // ended by a signal (then status is 128 + its number)
  bool timed_out = false;
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

struct RunOptions {
  std::string stdin_bytes;                   // standard input (a file holding these bytes)
  bool stdin_null = true;                    // with no stdin_bytes: /dev/null
  std::chrono::milliseconds limit{20000};    // killed after this long
  std::function<void()> in_child;            // runs in the child before exec (limits, uid)
  std::function<void(pid_t)> while_running;  // runs in the parent while the child runs
};

/// Whether every directory on the way to `p`, and `p` itself, lets other users through.
inline bool reachable_by_others(const fs::path& p) {
  std::error_code ec;
  for (fs::path at = fs::absolute(p, ec); !at.empty(); at = at.parent_path()) {
    if ((fs::status(at, ec).permissions() & fs::perms::others_exec) == fs::perms::none)
      return false;
    if (at == at.root_path()) break;
  }
  return true;
}

/// The binary to execute for a run whose child may drop root: when the build lies in a
/// directory closed to other users (a fresh clone under a private temporary directory), a copy
/// in a directory open to everyone, made once per content for the whole test program.  The
/// copies are told apart by what they hold, not by their names: two scripts of one name (each
/// test writes its own "traced.sh") are two copies, each under the name it was given.
inline std::string executable_for(const std::string& binary, bool may_drop_root) {
  if (!may_drop_root || geteuid() != 0 || reachable_by_others(binary)) return binary;
  static ScratchDirectory copies;
  static std::vector<std::string> contents;  // the bytes of copy n, in the directory "n"
  constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(copies.path(), kOpen);
  const std::string bytes = read_file(binary);
  auto n = static_cast<std::size_t>(std::find(contents.begin(), contents.end(), bytes) -
                                    contents.begin());
  const fs::path copy = copies / std::to_string(n) / fs::path(binary).filename();
  if (n == contents.size()) {
    fs::create_directory(copy.parent_path());
    fs::permissions(copy.parent_path(), kOpen);
    fs::copy_file(binary, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, kOpen);
    contents.push_back(bytes);
  }
  return copy.string();
}

/// Runs `binary` in `dir` with standard input from a file, standard output and error to files.
inline RunResult run(const std::string& program, const fs::path& dir, const RunOptions& opt = {}) {
  // A child that drops root (opt.in_child) must still be able to execute the binary.
  const std::string binary = executable_for(program, static_cast<bool>(opt.in_child));
  ScratchDirectory io;
  const fs::path in_path = io / "stdin", out_path = io / "stdout", err_path = io / "stderr";
  write_file(in_path, opt.stdin_bytes);
  pid_t pid = fork();
  if (pid == 0) {
    int in =
        open(opt.stdin_bytes.empty() && opt.stdin_null ? "/dev/null" : in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(120);
    // A session of its own without a controlling terminal: the program has no screen, so a run
    // under test never draws on the developer's terminal, and the terminal's keys never reach it.
    setsid();
    if (opt.in_child) opt.in_child();
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(121);
  }
  RunResult r;
  if (opt.while_running) opt.while_running(pid);
  auto deadline = std::chrono::steady_clock::now() + opt.limit;
  int wstatus = 0;
  while (true) {
    pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.signaled = WIFSIGNALED(wstatus);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

/// For runs that must meet the file permissions as an ordinary user would: when the tests run
/// as root, the child drops to the unprivileged user "nobody" (65534) before the exec.  The
/// directory must then be open to that user (see open_to_everyone).
inline void drop_root() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(122);
}

/// Opens `dir` and everything in it to every user, so an unprivileged run can use it.  A
/// symbolic link is left alone: changing its rights would change those of what it points at.
inline void open_to_everyone(const fs::path& dir) {
  fs::permissions(dir, fs::perms::all);
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_symlink()) continue;
    fs::permissions(e.path(), e.is_directory()
                                  ? fs::perms::all
                                  : fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
  }
}

/// The unprivileged user that drop_root runs as.
inline constexpr uid_t kUnprivileged = 65534;

/// Gives `dir` and everything in it to the user an unprivileged run acts as (drop_root), for a
/// run that must meet the permissions as that user would in a board of its own: when the tests
/// run as root, everything becomes that user's, and the directories writable by it alone.  A
/// board that others can write would take the run's precautions against planted links.
inline void hand_to_run_user(const fs::path& dir) {
  if (geteuid() != 0) return;
  constexpr fs::perms kDirectory = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;
  auto hand = [](const fs::path& p) {
    if (::lchown(p.c_str(), kUnprivileged, kUnprivileged) != 0)
      throw fs::filesystem_error("lchown", p, std::error_code(errno, std::generic_category()));
    if (fs::is_directory(fs::symlink_status(p))) fs::permissions(p, kDirectory);
  };
  hand(dir);
  for (auto& e : fs::recursive_directory_iterator(dir)) hand(e.path());
}

/// The date as KORANTIX shows it, MM-DD-YYYY, for today (local time).
inline std::string today_text() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof text, "%m-%d-%Y", &local);
  return text;
}

/// A KORANTIX.CFG record: the node count, then the directory padded with spaces to 126.
inline std::string config_record(int node_count, const std::string& directory) {
  std::string rec;
  rec.push_back(static_cast<char>(node_count & 0xFF));
  rec.push_back(static_cast<char>((node_count >> 8) & 0xFF));
  rec += directory.substr(0, 126);
  rec.resize(128, ' ');
  return rec;
}

/// A fatal report as the programs end with it, the address masked (see mask_address); KORANTIX's
/// module unless another is named.
inline std::string fatal_report(const std::string& text, int line,
                                const std::string& module = "VELDOR  ") {
  return "\r\n" + text + " in line " + std::to_string(line) + " of module " + module +
         " at address XXXX:XXXX\r\n";
}

/// Whether `err` is the one line on standard error after a run-time error of `program` with the
/// report `text` in line `line`: "PROGRAM: line L: ", then the file, the system's reason and
/// "(N, TEXT)", or the file and "TEXT (N)", or "TEXT (N)" alone.
inline bool is_error_line(const std::string& err, const std::string& program,
                          const std::string& text, int line) {
  const std::string start = program + ": line " + std::to_string(line) + ": ";
  if (!err.starts_with(start) || !err.ends_with(")\n") || err.find('\n') != err.size() - 1)
    return false;
  if (err.ends_with(", " + text + ")\n")) return true;
  const std::size_t open = err.rfind(" (");
  return open != std::string::npos && std::string_view(err).substr(0, open).ends_with(text) &&
         err.find_first_not_of("0123456789", open + 2) == err.size() - 2;
}

/// `text` as one shell word.
inline std::string sh_quote(std::string_view text) {
  std::string q = "'";
  for (char ch : text) {
    if (ch == '\'') {
      q += "'\\''";
    } else {
      q += ch;
    }
  }
  return q + "'";
}

/// A shell script in `dir` that runs `binary` with `args`, so that a run can be given arguments.
inline fs::path with_arguments(const fs::path& dir, const std::string& binary,
                               const std::vector<std::string>& args) {
  std::string script_text = "#!/bin/sh\nexec ";
  script_text += sh_quote(binary);
  for (const std::string& a : args) {
    script_text += ' ';
    script_text += sh_quote(a);
  }
  script_text += '\n';
  const fs::path script = dir / "run.sh";
  write_file(script, script_text);
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

/// What a file-size limit does to the write that crosses it.
enum class LimitSignal {
  ignored,  // SIGXFSZ ignored by the caller: the write stops short, as on a full disk
  left,     // SIGXFSZ at its default action, which would end the process
};

/// A script in `dir` that runs `binary` with its files limited to `bytes` and its standard
/// output and error each through a pipe, which the limit does not cover, so that the report and
/// the error line get out; the program's status is the script's.
inline fs::path size_limited(const fs::path& dir, unsigned long bytes, const std::string& binary,
                             LimitSignal xfsz = LimitSignal::ignored) {
  const std::string limit = std::to_string(bytes);
  const fs::path script =
      dir / ("limited-" + limit + "-" + fs::path(binary).filename().string() + ".sh");
  write_file(script, "#!/bin/bash\n" +
                         std::string(xfsz == LimitSignal::ignored ? "trap '' XFSZ\n" : "") +
                         "{ prlimit --fsize=" + limit + ":" + limit + " -- '" + binary +
                         "' 2>&1 1>&3 3>&- | cat >&2; exit ${PIPESTATUS[0]}; } 3>&1 | cat\n"
                         "exit ${PIPESTATUS[0]}\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

/// Whether prlimit is there to limit a run's file size.
inline bool prlimit_works() {
  static const bool works = [] {
    ScratchDirectory probe;
    return run(size_limited(probe.path(), 100, "/bin/true").string(), probe.path()).status == 0;
  }();
  return works;
}

/// A script in `dir` that runs `binary` with the directory `read_only` (relative to the working
/// directory) mounted read-only, in a mount namespace of its own that an unprivileged user can
/// make too; the program's status is the script's.
inline fs::path read_only_mounted(const fs::path& dir, const std::string& read_only,
                                  const std::string& binary) {
  const fs::path script = dir / ("read-only-" + fs::path(binary).filename().string() + ".sh");
  write_file(script,
             "#!/bin/sh\n"
             "exec unshare --map-root-user --mount sh -c "
             "'mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$1\"' '" +
                 read_only + "' '" + binary + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

/// Whether this machine lets a run have a read-only mount of its own.
inline bool read_only_mount_works() {
  static const bool works = [] {
    ScratchDirectory probe;
    fs::create_directory(probe / "ro");
    return run(read_only_mounted(probe.path(), "ro", "/bin/true").string(), probe.path()).status ==
           0;
  }();
  return works;
}

/// Whether `err` is nothing, or the one note on the display directory that a dialogue of
/// PLOVANTE ending normally leaves on standard error when the answer names no directory the next
/// KORANTIX can use (C:\ZR30\DISP\ of the example, on most machines).  The notes themselves are
/// checked word for word by PlovanteDisplayNote.
inline bool nothing_but_a_display_directory_note(const std::string& err) {
  if (err.empty()) return true;
  return err.starts_with("PLOVANTE: ") && err.find("the display directory ") != std::string::npos &&
         err.ends_with(".\n") && err.find('\n') == err.size() - 1;
}

/// Replaces the error location "XXXX:XXXX" after " at address " with "XXXX:XXXX".
inline std::string mask_address(std::string text) {
  const std::string key = " at address ";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    std::size_t p = at + key.size();
    if (p + 9 <= text.size()) text.replace(p, 9, "XXXX:XXXX");
  }
  return text;
}

}  // namespace e2e
