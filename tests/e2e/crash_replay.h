// Power cuts replayed from a trace, as file-system crash checkers build them: the file-system
// calls of a run, or of a whole job and every process it starts, are traced (strace -f -y -xx
// -s 1048576: every process, every path and every written byte in hex), and for every instant
// between two calls the states the disk may hold after a power cut there are built from the
// start state:
//   - everything before it, as the running system saw it;
//   - only what was synced: a file's bytes as of its last fsync/fdatasync, a directory's
//     entries (creates, mkdirs, renames, unlinks in it) as of its last fsync, everything as of
//     a syncfs or sync;
//   - the same, but a directory's fsync also makes its own name in its parent durable, as
//     btrfs and ext4 do for a directory made since the parent's last sync: a rename into a
//     new directory synced before the old one then stands under both names;
//   - the names only up to the last sync: the bytes as written, but each directory's entries as
//     of its last fsync (a rename that never reached the disk, with the file's new bytes);
//   - the names without the data: every entry as the running system saw it, but each file's
//     bytes only as of its last sync (a file made and renamed into place whose bytes never
//     reached the disk: empty, as delayed allocation leaves it);
//   - everything before it and the next write torn at the end of its first 512-byte sector.
// The disk is modelled as inodes: a directory renamed takes everything under it along, a file
// renamed keeps what of it was synced, and an unlinked file lives on where a synced entry
// still names it.  The start state is taken as synced.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace e2e {

/// The strace options that make a trace CrashReplay reads.
inline const char* const kCrashTraceOptions =
    "-f -y -xx -s 1048576 "
    "-e trace=open,openat,creat,lseek,write,pwrite64,ftruncate,fsync,fdatasync,syncfs,sync,"
    "mkdir,mkdirat,rmdir,unlink,unlinkat,rename,renameat,renameat2";

class CrashReplay {
 public:
  /// What a power cut leaves of the calls before it.
  enum class Cut {
    everything_before,
    only_synced,
    synced_with_directory_names,
    names_as_synced,
    names_without_data,
    torn_write
  };

  /// The bytes that stand for a directory in a state (as e2e::snapshot writes it).
  static constexpr const char* kDirectory = "<dir>";

  /// A disk state: every entry under the root by its path relative to it, the bytes of a file
  /// or kDirectory.
  using State = std::map<std::string, std::string>;

  /// The calls in `trace` of a run in `root` (an absolute host path) that change entries under
  /// it; `start` holds those entries as they were before the run (paths relative to `root`,
  /// directories as kDirectory; the directories on the way to a file may be left out).
  CrashReplay(const std::filesystem::path& root, State start, const std::string& trace)
      : root_(std::filesystem::weakly_canonical(root).string()), start_(std::move(start)) {
    for (const auto& [name, bytes] : State(start_))
      for (auto p = std::filesystem::path(name).parent_path(); !p.empty(); p = p.parent_path())
        start_.try_emplace(p.string(), kDirectory);
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) parse(line);
  }

  /// The number of calls that change entries under the root: the instants are 0 (before the
  /// first) to steps().
  std::size_t steps() const { return calls_.size(); }

  /// The entries under the root after a cut of kind `cut` at instant `step`; nothing when the
  /// cut gives no state of its own there (no write crossing a sector end follows).
  std::optional<State> state(std::size_t step, Cut cut) const {
    Disk disk(start_, cut == Cut::synced_with_directory_names);
    for (std::size_t i = 0; i < step && i < calls_.size(); ++i) disk.apply(calls_[i]);
    switch (cut) {
      case Cut::everything_before: return disk.view(Disk::Names::live, Disk::Bytes::live);
      case Cut::only_synced:
      case Cut::synced_with_directory_names:
        return disk.view(Disk::Names::synced, Disk::Bytes::synced);
      case Cut::names_as_synced: return disk.view(Disk::Names::synced, Disk::Bytes::live);
      case Cut::names_without_data: return disk.view(Disk::Names::live, Disk::Bytes::synced);
      case Cut::torn_write: break;
    }
    if (step >= calls_.size() || calls_[step].kind != Kind::write) return std::nullopt;
    Call torn = calls_[step];
    const std::optional<std::uint64_t> offset = disk.offset_of(torn);
    if (!offset) return std::nullopt;
    const std::uint64_t sector_end = (*offset / 512 + 1) * 512;
    if (*offset + torn.data.size() <= sector_end) return std::nullopt;
    torn.offset = *offset;
    torn.append = false;
    torn.data.resize(sector_end - *offset);
    disk.apply(torn);
    return disk.view(Disk::Names::live, Disk::Bytes::live);
  }

  /// A description of call `step` for messages: its process, the call and the path under the
  /// root it changes.
  std::string describe(std::size_t step) const {
    return step < calls_.size() ? calls_[step].text : std::string("the end");
  }

  /// Where the files of a state are written: over the files there (each keeps its inode, as
  /// on the disk after the power cut), or all anew (every inode new, as when the board is copied
  /// or restored from a backup after the cut).
  enum class Inodes { kept, new_ones };
  friend void PrintTo(Inodes inodes, std::ostream* os) {
    *os << (inodes == Inodes::kept ? "inodes kept" : "every inode new");
  }

  /// Makes `dir` hold exactly `state`: every other entry removed, the directories made, the
  /// files written, over the files there or anew.
  static void materialise(const std::filesystem::path& dir, const State& state,
                          Inodes inodes = Inodes::kept) {
    namespace fs = std::filesystem;
    std::vector<fs::path> extra;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      // Named as found, never through a link (which would name a link by its target).
      const auto it = state.find(e.path().lexically_relative(dir).string());
      const bool is_dir = fs::is_directory(fs::symlink_status(e.path()));
      if (it == state.end() || (it->second == kDirectory) != is_dir ||
          (inodes == Inodes::new_ones && !is_dir))
        extra.push_back(e.path());
    }
    // Deepest first, so that an entry goes before the directory that holds it.
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) fs::remove_all(*it);
    for (const auto& [name, bytes] : state) {
      if (bytes == kDirectory) {
        fs::create_directories(dir / name);
      } else {
        write_file(dir / name, bytes);
      }
    }
  }

 private:
  enum class Kind { open, mkdir, write, truncate, sync, sync_all, unlink, rename };
  struct Call {
    Kind kind;
    std::string path;          // relative to the root
    std::string other;         // the new name of a rename
    std::uint64_t offset = 0;  // of a write; the length of a truncate
    bool append = false;       // a write at the file's end (O_APPEND, or an fd not followed)
    bool truncate = false;     // an open with O_TRUNC
    bool create = false;       // an open with O_CREAT
    std::string data;          // the bytes written
    std::string text;          // for messages
  };

  // The disk as the calls so far left it: inodes, each file with its bytes as the running
  // system sees them and as they reached the device, each directory with its entries both ways.
  class Disk {
   public:
    enum class Names { live, synced };
    enum class Bytes { live, synced };

    // `directory_names`: a directory's sync also makes its own entry in its parent durable.
    explicit Disk(const State& start, bool directory_names = false)
        : directory_names_(directory_names), nodes_(1, Node{true, {}, {}, {}, {}}) {
      for (const auto& [name, content] : start) {  // parents come before their entries
        const auto [parent, leaf] = split(name);
        const std::optional<std::size_t> dir = find(parent);
        if (!dir) continue;
        nodes_.push_back(Node{content == kDirectory, content, content, {}, {}});
        nodes_[*dir].live_entries[leaf] = nodes_[*dir].synced_entries[leaf] = nodes_.size() - 1;
      }
    }

    void apply(const Call& c) {
      const auto [parent, leaf] = split(c.path);
      const std::optional<std::size_t> dir = find(parent);
      const std::optional<std::size_t> node = find(c.path);
      switch (c.kind) {
        case Kind::open:
          if (node) {
            if (c.truncate && !nodes_[*node].directory) nodes_[*node].live.clear();
          } else if (c.create && dir) {
            add(*dir, leaf, false);
          }
          return;
        case Kind::mkdir:
          if (!node && dir) add(*dir, leaf, true);
          return;
        case Kind::write:
          if (node && !nodes_[*node].directory) {
            std::string& b = nodes_[*node].live;
            const std::uint64_t at = c.append ? b.size() : c.offset;
            if (b.size() < at + c.data.size()) b.resize(at + c.data.size());
            b.replace(at, c.data.size(), c.data);
          }
          return;
        case Kind::truncate:
          if (node && !nodes_[*node].directory) nodes_[*node].live.resize(c.offset);
          return;
        case Kind::sync:
          if (node) {
            Node& n = nodes_[*node];
            if (n.directory) {
              n.synced_entries = n.live_entries;
              if (directory_names_ && dir && !leaf.empty() && *dir != *node)
                nodes_[*dir].synced_entries[leaf] = *node;
            } else {
              n.synced = n.live;
            }
          }
          return;
        case Kind::sync_all:
          for (Node& n : nodes_) {
            n.synced = n.live;
            n.synced_entries = n.live_entries;
          }
          return;
        case Kind::unlink:
          if (dir) nodes_[*dir].live_entries.erase(leaf);
          return;
        case Kind::rename: {
          const auto [to_parent, to_leaf] = split(c.other);
          const std::optional<std::size_t> to_dir = find(to_parent);
          if (!node || !dir || !to_dir) return;
          nodes_[*dir].live_entries.erase(leaf);
          nodes_[*to_dir].live_entries[to_leaf] = *node;
          return;
        }
      }
    }

    // Where a write lands: its offset, or the file's end for one that appends.
    std::optional<std::uint64_t> offset_of(const Call& c) const {
      const std::optional<std::size_t> node = find(c.path);
      if (!node || nodes_[*node].directory) return std::nullopt;
      return c.append ? nodes_[*node].live.size() : c.offset;
    }

    // The entries reachable from the root through the names given, with the bytes given.
    State view(Names which_names, Bytes which_bytes) const {
      State out;
      std::set<std::size_t> on_the_way{0};
      walk(0, "", which_names, which_bytes, on_the_way, out);
      return out;
    }

   private:
    struct Node {
      bool directory;
      std::string live, synced;
      std::map<std::string, std::size_t> live_entries, synced_entries;
    };

    void walk(std::size_t dir, const std::string& prefix, Names which_names, Bytes which_bytes,
              std::set<std::size_t>& on_the_way, State& out) const {
      const auto& entries =
          which_names == Names::live ? nodes_[dir].live_entries : nodes_[dir].synced_entries;
      for (const auto& [leaf, index] : entries) {
        const std::string name = prefix.empty() ? leaf : prefix + "/" + leaf;
        const Node& n = nodes_[index];
        if (!n.directory) {
          out[name] = which_bytes == Bytes::live ? n.live : n.synced;
        } else if (on_the_way.insert(index).second) {  // a loop of stale entries is cut
          out[name] = kDirectory;
          walk(index, name, which_names, which_bytes, on_the_way, out);
          on_the_way.erase(index);
        }
      }
    }

    static std::pair<std::string, std::string> split(const std::string& path) {
      const std::size_t slash = path.rfind('/');
      if (slash == std::string::npos) return {std::string(), path};
      return {path.substr(0, slash), path.substr(slash + 1)};
    }
    // The inode a path names now, as the running system sees it.
    std::optional<std::size_t> find(const std::string& path) const {
      std::size_t at = 0;
      std::istringstream parts(path);
      for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty()) continue;
        if (!nodes_[at].directory) return std::nullopt;
        const auto it = nodes_[at].live_entries.find(part);
        if (it == nodes_[at].live_entries.end()) return std::nullopt;
        at = it->second;
      }
      return at;
    }
    void add(std::size_t dir, const std::string& leaf, bool directory) {
      nodes_.push_back(Node{directory, {}, {}, {}, {}});
      nodes_[dir].live_entries[leaf] = nodes_.size() - 1;
    }

    bool directory_names_;
    std::vector<Node> nodes_;  // 0 is the root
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
  // The descriptor number in "5</tmp/x/A>", or -1.
  static long fd_number(const std::string& arg) {
    return !arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0])) != 0 ? std::stol(arg)
                                                                                 : -1;
  }

  // A path under the root, relative to it, or nothing.
  std::optional<std::string> under_root(const std::string& host) const {
    const std::string p = std::filesystem::path(host).lexically_normal().string();
    if (p == root_ || p == root_ + "/") return std::string();
    if (!p.starts_with(root_ + "/")) return std::nullopt;
    std::string rel = p.substr(root_.size() + 1);
    if (rel.ends_with("/")) rel.pop_back();
    return rel;
  }
  // A name as a call gives it: absolute, or relative to the directory in `base` (an fd argument,
  // or the process's working directory).
  std::optional<std::string> resolve(const std::string& name, const std::string& base) const {
    if (name.starts_with("/")) return under_root(name);
    return under_root(base + "/" + name);
  }

  // The working directory of a process: the one its latest call relative to it showed, else
  // the latest any process showed (a child starts where its parent was).
  const std::string& cwd(long pid) const {
    const auto it = cwd_.find(pid);
    return it != cwd_.end() ? it->second : last_cwd_;
  }

  // What the latest open of a descriptor of a process left: where write() puts its bytes.
  struct Descriptor {
    bool append = false;
    std::uint64_t position = 0;
  };

  void parse(std::string line) {
    // The pid that strace -f writes first.
    long pid = 0;
    const std::size_t start = line.find_first_not_of("0123456789 ");
    if (start == std::string::npos) return;
    if (start > 0) pid = std::stol(line.substr(0, start));
    line = line.substr(start);
    // A call that another process's call interrupted comes in two lines: put them together.
    if (const std::size_t cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
      unfinished_[pid] = line.substr(0, cut);
      return;
    }
    if (line.starts_with("<... ")) {
      const std::size_t resumed = line.find("resumed>");
      const auto it = unfinished_.find(pid);
      if (resumed == std::string::npos || it == unfinished_.end()) return;
      line = it->second + line.substr(resumed + 8);
      unfinished_.erase(it);
    }
    const std::size_t paren = line.find('(');
    const std::size_t eq = line.rfind(") = ");
    if (paren == std::string::npos || eq == std::string::npos || eq < paren) return;
    const std::string name = line.substr(0, paren);
    const std::string result = line.substr(eq + 4);
    if (result.starts_with("-1") || result.starts_with("?")) return;
    const std::vector<std::string> args = arguments(line.substr(paren + 1, eq - paren - 1));
    for (const std::string& a : args)
      if (a.starts_with("AT_FDCWD<")) last_cwd_ = cwd_[pid] = fd_path(a);
    Call c{Kind::open, "", "", 0, false, false, false, "", ""};
    std::optional<std::string> path;
    if (name == "openat" || name == "open" || name == "creat") {
      const std::string& flags = name == "openat" ? args[2] : args[1];
      c.create = name == "creat" || flags.find("O_CREAT") != std::string::npos;
      c.truncate = name == "creat" || flags.find("O_TRUNC") != std::string::npos;
      descriptors_[pid][fd_number(result)] = {flags.find("O_APPEND") != std::string::npos, 0};
      if (!c.create && !c.truncate) return;
      path = under_root(fd_path(result));
    } else if (name == "lseek") {
      descriptors_[pid][fd_number(args[0])].position = std::stoull(result);
      return;
    } else if (name == "pwrite64" || name == "write") {
      path = under_root(fd_path(args[0]));
      c.kind = Kind::write;
      const auto n = static_cast<std::size_t>(std::stol(result));
      c.data = quoted(args[1]).substr(0, n);
      if (name == "pwrite64") {
        c.offset = std::stoull(args[3]);
      } else if (const auto d = descriptors_[pid].find(fd_number(args[0]));
                 d != descriptors_[pid].end() && !d->second.append) {
        c.offset = d->second.position;
        d->second.position += n;
      } else {
        c.append = true;  // an fd opened for appending, or one the process was given
      }
    } else if (name == "ftruncate") {
      path = under_root(fd_path(args[0]));
      c.kind = Kind::truncate;
      c.offset = std::stoull(args[1]);
    } else if (name == "fsync" || name == "fdatasync") {
      path = under_root(fd_path(args[0]));
      c.kind = Kind::sync;
    } else if (name == "syncfs" || name == "sync") {
      path = std::string();
      c.kind = Kind::sync_all;
    } else if (name == "mkdir" || name == "mkdirat") {
      path = name == "mkdir" ? resolve(quoted(args[0]), cwd(pid))
                             : resolve(quoted(args[1]), fd_path(args[0]));
      c.kind = Kind::mkdir;
    } else if (name == "unlink" || name == "rmdir") {
      path = resolve(quoted(args[0]), cwd(pid));
      c.kind = Kind::unlink;
    } else if (name == "unlinkat") {
      path = resolve(quoted(args[1]), fd_path(args[0]));
      c.kind = Kind::unlink;
    } else if (name == "rename" || name == "renameat" || name == "renameat2") {
      const bool at = name != "rename";
      path = at ? resolve(quoted(args[1]), fd_path(args[0])) : resolve(quoted(args[0]), cwd(pid));
      std::optional<std::string> to =
          at ? resolve(quoted(args[3]), fd_path(args[2])) : resolve(quoted(args[1]), cwd(pid));
      c.kind = Kind::rename;
      if (to) {
        c.other = *to;
      } else {
        c.kind = Kind::unlink;  // moved out from under the root: gone, as far as it is concerned
      }
    } else {
      return;
    }
    if (!path || (path->empty() && c.kind != Kind::sync && c.kind != Kind::sync_all)) return;
    c.path = *path;
    c.text = "process " + std::to_string(pid) + ": " + name + " " + (c.path.empty() ? "." : c.path);
    if (c.kind == Kind::rename) c.text += " -> " + c.other;
    if (c.kind == Kind::write) c.text += ", " + std::to_string(c.data.size()) + " bytes";
    calls_.push_back(std::move(c));
  }

  std::string root_;
  State start_;
  std::vector<Call> calls_;
  std::map<long, std::string> cwd_;
  std::string last_cwd_;
  std::map<long, std::map<long, Descriptor>> descriptors_;
  std::map<long, std::string> unfinished_;
};

}  // namespace e2e
