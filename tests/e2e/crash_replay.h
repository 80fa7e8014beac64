// Power cuts replayed from a trace, as file-system crash checkers build them: one run's
// file-system calls are traced (strace -y -xx -s 1048576, every path and every written byte in
// hex), and for every instant between two calls the states the disk may hold after a power cut
// there are built from a copy of the start: everything written before it, only what was synced
// before it (file data by fsync/fdatasync of the file, names by fsync of their directory), or
// everything before it and the next write torn at the end of its first 512-byte sector.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace e2e {

/// The strace options that make a trace CrashReplay reads.
inline const char* const kCrashTraceOptions =
    "-y -xx -s 1048576 "
    "-e trace=openat,creat,pwrite64,write,ftruncate,fsync,fdatasync,unlink,unlinkat,rename,"
    "renameat,renameat2";

class CrashReplay {
 public:
  /// What a power cut leaves of the calls before it.
  enum class Cut { everything_before, only_synced, torn_write };

  /// The calls in `trace` of a run in `root` (an absolute host path) that change files under
  /// it; `start` holds those files as they were before the run (paths relative to `root`).
  CrashReplay(const std::filesystem::path& root, std::map<std::string, std::string> start,
              const std::string& trace)
      : root_(std::filesystem::weakly_canonical(root).string()), start_(std::move(start)) {
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) parse(line);
  }

  /// The number of file-changing calls: the instants are 0 (before the first) to steps().
  std::size_t steps() const { return calls_.size(); }

  /// The files under the root (relative path → bytes) after a cut of kind `cut` at instant
  /// `step`; nothing when the cut gives no state of its own there (no write crossing a sector
  /// follows).
  std::optional<std::map<std::string, std::string>> state(std::size_t step, Cut cut) const {
    Disk disk(start_);
    for (std::size_t i = 0; i < step && i < calls_.size(); ++i) disk.apply(calls_[i]);
    if (cut == Cut::only_synced) return disk.synced();
    if (cut == Cut::everything_before) return disk.live();
    if (step >= calls_.size() || calls_[step].kind != Kind::write) return std::nullopt;
    Call torn = calls_[step];
    const std::uint64_t sector_end = (torn.offset / 512 + 1) * 512;
    if (torn.offset + torn.data.size() <= sector_end) return std::nullopt;
    torn.data.resize(sector_end - torn.offset);
    disk.apply(torn);
    return disk.live();
  }

  /// A description of call `step` for messages.
  std::string describe(std::size_t step) const {
    return step < calls_.size() ? calls_[step].text.substr(0, 120) : std::string("the end");
  }

  /// Makes `dir` hold `state`: its files written, every other file of the start removed.
  void materialise(const std::filesystem::path& dir,
                   const std::map<std::string, std::string>& state) const {
    for (const auto& [name, bytes] : start_)
      if (!state.contains(name)) std::filesystem::remove(dir / name);
    for (const auto& [name, bytes] : state) write_file(dir / name, bytes);
  }

 private:
  enum class Kind { create, write, truncate, sync, unlink, rename };
  struct Call {
    Kind kind;
    std::string path;   // relative to the root
    std::string other;  // the new name of a rename
    std::uint64_t offset = 0;
    std::string data;  // written bytes; the length of a truncate in `offset`
    std::string text;
  };

  // The disk as the calls so far left it: names and contents as the running system sees them,
  // and what of them has reached the device.
  class Disk {
   public:
    explicit Disk(const std::map<std::string, std::string>& start) {
      for (const auto& [name, bytes] : start) {
        live_names_[name] = synced_names_[name] = inodes_.size();
        inodes_.push_back({bytes, bytes});
      }
    }
    void apply(const Call& c) {
      switch (c.kind) {
        case Kind::create:
          if (!live_names_.contains(c.path)) {
            live_names_[c.path] = inodes_.size();
            inodes_.push_back({});
          }
          return;
        case Kind::write:
          if (auto it = live_names_.find(c.path); it != live_names_.end()) {
            std::string& bytes = inodes_[it->second].live;
            if (bytes.size() < c.offset + c.data.size()) bytes.resize(c.offset + c.data.size());
            bytes.replace(c.offset, c.data.size(), c.data);
          }
          return;
        case Kind::truncate:
          if (auto it = live_names_.find(c.path); it != live_names_.end())
            inodes_[it->second].live.resize(c.offset);
          return;
        case Kind::sync:
          if (auto it = live_names_.find(c.path); it != live_names_.end()) {
            inodes_[it->second].synced = inodes_[it->second].live;
            return;
          }
          // A directory: its names as they are now.
          std::erase_if(synced_names_, [&](const auto& e) { return parent(e.first) == c.path; });
          for (const auto& [name, inode] : live_names_)
            if (parent(name) == c.path) synced_names_[name] = inode;
          return;
        case Kind::unlink: live_names_.erase(c.path); return;
        case Kind::rename:
          if (auto it = live_names_.find(c.path); it != live_names_.end()) {
            const std::size_t inode = it->second;
            live_names_.erase(it);
            live_names_[c.other] = inode;
          }
          return;
      }
    }
    std::map<std::string, std::string> live() const {
      std::map<std::string, std::string> out;
      for (const auto& [name, inode] : live_names_) out[name] = inodes_[inode].live;
      return out;
    }
    std::map<std::string, std::string> synced() const {
      std::map<std::string, std::string> out;
      for (const auto& [name, inode] : synced_names_) out[name] = inodes_[inode].synced;
      return out;
    }

   private:
    static std::string parent(const std::string& name) {
      return std::filesystem::path(name).parent_path().string();
    }
    struct Inode {
      std::string live, synced;
    };
    std::vector<Inode> inodes_;
    std::map<std::string, std::size_t> live_names_, synced_names_;
  };

  // "\x41\x42" as the bytes it stands for; text in other forms passes through.
  static std::string unhex(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
        out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
        i += 3;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  }

  // The arguments of a call, split at the commas outside quotes and <...>.
  static std::vector<std::string> arguments(std::string_view args) {
    std::vector<std::string> out(1);
    bool quoted = false;
    int angle = 0;
    for (char c : args) {
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '<') ++angle;
      if (!quoted && c == '>') --angle;
      if (!quoted && angle == 0 && c == ',') {
        out.emplace_back();
        continue;
      }
      if (!(out.back().empty() && c == ' ')) out.back().push_back(c);
    }
    return out;
  }

  // The host path in "5</tmp/x/A>" or "AT_FDCWD</tmp/x>", as bytes.
  static std::string fd_path(const std::string& arg) {
    const std::size_t open = arg.find('<');
    return open == std::string::npos ? std::string()
                                     : unhex(arg.substr(open + 1, arg.size() - open - 2));
  }
  static std::string quoted(const std::string& arg) { return unhex(arg.substr(1, arg.size() - 2)); }

  // A path under the root, relative to it, or nothing.
  std::optional<std::string> under_root(const std::string& host) const {
    const std::string p = std::filesystem::path(host).lexically_normal().string();
    if (p == root_) return std::string();
    if (!p.starts_with(root_ + "/")) return std::nullopt;
    return p.substr(root_.size() + 1);
  }
  // A name as a call gives it: absolute, or relative to the directory in `base` (an fd argument).
  std::optional<std::string> resolve(const std::string& name, const std::string& base) const {
    if (name.starts_with("/")) return under_root(name);
    return under_root(base + "/" + name);
  }

  void parse(std::string line) {
    if (line.find("<unfinished") != std::string::npos || line.find("resumed>") != std::string::npos)
      return;
    const std::size_t start = line.find_first_not_of("0123456789 ");
    if (start == std::string::npos) return;
    line = line.substr(start);
    const std::size_t paren = line.find('(');
    const std::size_t eq = line.rfind(") = ");
    if (paren == std::string::npos || eq == std::string::npos || eq < paren) return;
    const std::string name = line.substr(0, paren);
    const std::string result = line.substr(eq + 4);
    if (result.starts_with("-1") || result.starts_with("?")) return;
    const std::vector<std::string> args = arguments(line.substr(paren + 1, eq - paren - 1));
    if (name == "openat" && args[0].starts_with("AT_FDCWD")) root_of_cwd_ = fd_path(args[0]);
    Call c{Kind::create, "", "", 0, "", line};
    std::optional<std::string> path;
    if (name == "openat" || name == "creat") {
      const bool creating =
          name == "creat" || (args.size() > 2 && args[2].find("O_CREAT") != std::string::npos);
      if (!creating) return;
      path = under_root(fd_path(result));
    } else if (name == "pwrite64" || name == "write") {
      path = under_root(fd_path(args[0]));
      c.kind = Kind::write;
      c.data = quoted(args[1]).substr(0, static_cast<std::size_t>(std::stol(result)));
      if (name == "write") return;  // the programs write their files only by position
      c.offset = std::stoull(args[3]);
    } else if (name == "ftruncate") {
      path = under_root(fd_path(args[0]));
      c.kind = Kind::truncate;
      c.offset = std::stoull(args[1]);
    } else if (name == "fsync" || name == "fdatasync") {
      path = under_root(fd_path(args[0]));
      c.kind = Kind::sync;
    } else if (name == "unlink") {
      path = resolve(quoted(args[0]), root_of_cwd_);
      c.kind = Kind::unlink;
    } else if (name == "unlinkat") {
      path = resolve(quoted(args[1]), fd_path(args[0]));
      c.kind = Kind::unlink;
    } else if (name == "rename" || name == "renameat" || name == "renameat2") {
      const bool at = name != "rename";
      path =
          at ? resolve(quoted(args[1]), fd_path(args[0])) : resolve(quoted(args[0]), root_of_cwd_);
      std::optional<std::string> to =
          at ? resolve(quoted(args[3]), fd_path(args[2])) : resolve(quoted(args[1]), root_of_cwd_);
      if (!to) return;
      c.kind = Kind::rename;
      c.other = *to;
    } else {
      return;
    }
    if (!path || (path->empty() && c.kind != Kind::sync)) return;
    c.path = *path;
    calls_.push_back(std::move(c));
  }

  std::string root_;
  std::map<std::string, std::string> start_;
  std::vector<Call> calls_;
  std::string root_of_cwd_;  // the working directory, from the AT_FDCWD of the latest openat
};

}  // namespace e2e
