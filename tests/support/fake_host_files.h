// Helpers for tests of the record-file layer and the host file system under it: a host file
// system in memory (a settable current drive and directories, files keyed by their normalised
// path, failures injected per operation, every call logged), a scratch working directory on
// the real host.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/in_use.h"
#include "runtime/files/host_files.h"

namespace rt_test {

/// One file of the fake: its bytes and the failures it answers with.
struct FakeFile {
  std::string bytes;
  rt::HostFailure read_failure = rt::HostFailure::none;
  rt::HostFailure write_failure = rt::HostFailure::none;
  rt::HostFailure size_failure = rt::HostFailure::none;
  rt::HostFailure close_failure = rt::HostFailure::none;
  rt::HostFailure truncate_failure = rt::HostFailure::none;
  rt::HostFailure sync_failure = rt::HostFailure::none;
  rt::HostLock lock = rt::HostLock::taken;  // what a lock of the file comes to
  long size_limit = -1;  // the size no write may take the file beyond (a full disk); -1: none
  int open_handles = 0;
  std::string identity;  // what look_up tells it by; empty: its path (one file, one name)
};

class FakeHostFileSystem : public rt::HostFileSystem {
 public:
  char drive = 'C';
  std::map<char, std::string> directories{{'C', "ZR30"}};  // drives without entry: none
  std::map<std::string, std::shared_ptr<FakeFile>> files;  // by normalised path
  std::set<rt::HostAccess> refused;                        // accesses every open refuses
  rt::HostFailure refusal = rt::HostFailure::access_refused;
  rt::HostFailure open_failure = rt::HostFailure::none;  // every open fails with this
  rt::HostFailure create_failure = rt::HostFailure::none;
  rt::HostFailure remove_failure = rt::HostFailure::none;
  std::vector<std::string> log;            // "open rw C:\X", "read 80@160", ...
  std::set<std::string> directories_made;  // directories by normalised path, for whole-file moves
  std::set<std::string> links;             // symbolic links by normalised path (never followed)
  // What writers_of answers for a file, by normalised path, how many times in a row before it
  // answers `none` (-1: for ever); a file not named has no writer.
  std::map<std::string, std::pair<rt::HostWriters, int>> writers;

  // Faults by the count of host calls: every call (open, create, remove, each transfer, sync,
  // close, and the entry calls) is counted from 1 in `calls`; the call numbered `fail_at`, and
  // with `fail_onward` every call after it too, fails with `fault` and has no effect.  Every
  // call failing from the N-th on leaves the files as a process killed at its N-th call does.
  int calls = 0;
  int fail_at = 0;
  bool fail_onward = false;
  rt::HostFailure fault = rt::HostFailure::device_failure;

  /// A copy with files of its own (two names of one file stay one file), no log and no fault.
  FakeHostFileSystem copy() const {
    FakeHostFileSystem other;
    other.drive = drive;
    other.directories = directories;
    other.directories_made = directories_made;
    other.links = links;
    other.writers = writers;
    std::map<const FakeFile*, std::shared_ptr<FakeFile>> made;
    for (const auto& [name, file] : files) {
      std::shared_ptr<FakeFile>& mine = made[file.get()];
      if (!mine) {
        mine = std::make_shared<FakeFile>(*file);
        mine->open_handles = 0;
      }
      other.files[name] = mine;
    }
    return other;
  }

  // The path is used as the key unchanged, so it must already be in normalised form, such as C:\X.
  // An existing entry is replaced by a new file without injected failures, while handles opened
  // earlier keep the old one alive.
  FakeFile& add(const std::string& path, std::string bytes = "") {
    auto file = std::make_shared<FakeFile>();
    file->bytes = std::move(bytes);
    files[path] = file;
    return *file;
  }

  /// Counts a call and says whether it fails (with `failure` set).
  bool injected(rt::HostFailure& failure) {
    ++calls;
    if (fail_at != 0 && (calls == fail_at || (fail_onward && calls > fail_at))) {
      failure = fault;
      return true;
    }
    return false;
  }

  static std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  bool exists(const std::string& path) const {
    return files.count(path) != 0 || directories_made.count(path) != 0 || links.count(path) != 0;
  }

  bool look_up(const rt::NormalizedPath& path, rt::EntryStatus& status,
               rt::HostFailure& failure) override {
    log.push_back("look_up " + path.path);
    if (injected(failure)) return false;
    status = rt::EntryStatus{};
    if (!exists(path.path)) return true;
    status.name = path.components.back().original;
    status.identity = path.path;
    status.kind = files.count(path.path) != 0   ? rt::EntryKind::regular
                  : links.count(path.path) != 0 ? rt::EntryKind::link
                                                : rt::EntryKind::directory;
    if (auto it = files.find(path.path); it != files.end()) {
      if (!it->second->identity.empty()) status.identity = it->second->identity;
      status.size = static_cast<std::int64_t>(it->second->bytes.size());
    }
    return true;
  }

  bool rename(const rt::NormalizedPath& from, const rt::NormalizedPath& to,
              rt::HostFailure& failure) override {
    log.push_back("rename " + from.path + " " + to.path);
    if (injected(failure)) return false;
    if (!exists(from.path) || !directory_exists(parent_of(to.path))) {
      failure = rt::HostFailure::not_found;
      return false;
    }
    move_tree(from.path, to.path);
    return true;
  }

  bool make_directory(const rt::NormalizedPath& path, rt::HostFailure& failure) override {
    log.push_back("mkdir " + path.path);
    if (injected(failure)) return false;
    if (exists(path.path)) {
      failure = rt::HostFailure::other;
      return false;
    }
    directories_made.insert(path.path);
    return true;
  }

  bool remove_entry(const rt::NormalizedPath& path, rt::HostFailure& failure) override {
    log.push_back("remove_entry " + path.path);
    if (injected(failure)) return false;
    if (directories_made.count(path.path) != 0 && !children_of(path.path).empty()) {
      failure = rt::HostFailure::access_refused;
      return false;
    }
    files.erase(path.path);
    directories_made.erase(path.path);
    links.erase(path.path);
    return true;
  }

  bool list_directory(const rt::NormalizedPath& path, std::vector<std::string>& names,
                      rt::HostFailure& failure) override {
    log.push_back("list " + path.path);
    if (injected(failure)) return false;
    if (directories_made.count(path.path) == 0) {
      failure = links.count(path.path) != 0 || files.count(path.path) != 0
                    ? rt::HostFailure::access_refused
                    : rt::HostFailure::not_found;
      return false;
    }
    names = children_of(path.path);
    return true;
  }

  bool writers_of(const rt::NormalizedPath& path, rt::HostWriters& answer,
                  rt::HostFailure& failure) override {
    log.push_back("writers " + path.path);
    if (injected(failure)) return false;
    if (files.count(path.path) == 0) {
      failure = rt::HostFailure::not_found;
      return false;
    }
    answer = rt::HostWriters::none;
    if (auto it = writers.find(path.path); it != writers.end() && it->second.second != 0) {
      answer = it->second.first;
      if (it->second.second > 0) --it->second.second;
    }
    return true;
  }

  bool sync_directory_of(const rt::NormalizedPath& path, rt::HostFailure& failure) override {
    log.push_back("sync dir " + parent_of(path.path));
    return !injected(failure);
  }

  bool sync_file_system_of(const rt::NormalizedPath& path, rt::HostFailure& failure) override {
    log.push_back("sync fs " + parent_of(path.path));
    return !injected(failure);
  }

  std::unique_ptr<rt::HostFile> open(const rt::NormalizedPath& path, rt::HostAccess access,
                                     rt::HostFailure& failure) override {
    log.push_back(std::string("open ") + access_name(access) + " " + path.path);
    if (injected(failure)) return nullptr;
    if (open_failure != rt::HostFailure::none) return fail(failure, open_failure);
    auto it = files.find(path.path);
    if (it == files.end()) return fail(failure, rt::HostFailure::not_found);
    if (refused.count(access) != 0) return fail(failure, refusal);
    return std::make_unique<Handle>(*this, it->second, path.path);
  }

  bool remove(const rt::NormalizedPath& path, rt::HostFailure& failure) override {
    log.push_back("remove " + path.path);
    if (injected(failure)) return false;
    if (remove_failure != rt::HostFailure::none) {
      failure = remove_failure;
      return false;
    }
    files.erase(path.path);
    return true;
  }

  bool create(const rt::NormalizedPath& path, rt::HostFailure& failure) override {
    log.push_back("create " + path.path);
    if (injected(failure)) return false;
    if (create_failure != rt::HostFailure::none) {
      failure = create_failure;
      return false;
    }
    add(path.path);
    return true;
  }

  bool directory_exists(const std::string& path) const {
    return path.size() <= 2 || directories_made.count(path) != 0 ||
           std::any_of(directories.begin(), directories.end(), [&](const auto& d) {
             return path == std::string(1, d.first) + ":\\" + d.second;
           });
  }

  // The names of the entries directly in the directory `path`, in byte order.
  std::vector<std::string> children_of(const std::string& path) const {
    std::set<std::string> names;
    const std::string prefix = path + "\\";
    auto take = [&](const std::string& name) {
      if (name.starts_with(prefix) && name.find('\\', prefix.size()) == std::string::npos)
        names.insert(name.substr(prefix.size()));
    };
    for (const auto& [name, file] : files) take(name);
    for (const std::string& name : directories_made) take(name);
    for (const std::string& name : links) take(name);
    return {names.begin(), names.end()};
  }

  // Moves the entry `from`, and everything under it, to `to`.
  void move_tree(const std::string& from, const std::string& to) {
    auto moved = [&](const std::string& name) -> std::optional<std::string> {
      if (name == from) return to;
      if (name.starts_with(from + "\\")) return to + name.substr(from.size());
      return std::nullopt;
    };
    std::map<std::string, std::shared_ptr<FakeFile>> new_files;
    for (auto& [name, file] : files) new_files[moved(name).value_or(name)] = file;
    files = std::move(new_files);
    std::set<std::string> new_directories, new_links;
    for (const std::string& name : directories_made)
      new_directories.insert(moved(name).value_or(name));
    for (const std::string& name : links) new_links.insert(moved(name).value_or(name));
    directories_made = std::move(new_directories);
    links = std::move(new_links);
  }

  char current_drive() override { return drive; }

  std::optional<std::string> current_directory(char d) override {
    auto it = directories.find(d);
    if (it == directories.end()) return std::nullopt;
    return it->second;
  }

 private:
  class Handle : public rt::HostFile {
   public:
    Handle(FakeHostFileSystem& fs, std::shared_ptr<FakeFile> file, std::string path)
        : fs_(fs), file_(std::move(file)), path_(std::move(path)) {
      ++file_->open_handles;
    }
    ~Handle() override {
      if (!closed_) --file_->open_handles;
    }
    long read_at(std::uint64_t offset, char* data, std::size_t size,
                 rt::HostFailure& failure) override {
      fs_.log.push_back("read " + std::to_string(size) + "@" + std::to_string(offset));
      if (fs_.injected(failure)) return -1;
      if (file_->read_failure != rt::HostFailure::none) return failed(failure, file_->read_failure);
      if (offset >= file_->bytes.size()) return 0;
      std::size_t n = std::min(size, static_cast<std::size_t>(file_->bytes.size() - offset));
      std::memcpy(data, file_->bytes.data() + offset, n);
      return static_cast<long>(n);
    }
    long write_at(std::uint64_t offset, const char* data, std::size_t size,
                  rt::HostFailure& failure) override {
      fs_.log.push_back("write " + std::to_string(size) + "@" + std::to_string(offset));
      if (fs_.injected(failure)) return -1;
      if (file_->write_failure != rt::HostFailure::none)
        return failed(failure, file_->write_failure);
      std::string& bytes = file_->bytes;
      std::size_t n = size;
      if (file_->size_limit >= 0) {
        std::size_t limit = static_cast<std::size_t>(file_->size_limit);
        n = offset >= limit ? 0 : std::min(size, static_cast<std::size_t>(limit - offset));
      }
      if (n == 0) return 0;
      if (bytes.size() < offset + n) bytes.resize(offset + n, '\0');
      std::memcpy(bytes.data() + offset, data, n);
      return static_cast<long>(n);
    }
    std::int64_t size(rt::HostFailure& failure) override {
      fs_.log.push_back("size");
      if (fs_.injected(failure)) return -1;
      if (file_->size_failure != rt::HostFailure::none) return failed(failure, file_->size_failure);
      return static_cast<std::int64_t>(file_->bytes.size());
    }
    bool truncate(std::uint64_t size, rt::HostFailure& failure) override {
      fs_.log.push_back("truncate " + std::to_string(size));
      if (fs_.injected(failure)) return false;
      if (file_->truncate_failure != rt::HostFailure::none) {
        failure = file_->truncate_failure;
        return false;
      }
      if (size < file_->bytes.size()) file_->bytes.resize(size);
      return true;
    }
    bool sync(rt::SyncScope scope, rt::HostFailure& failure) override {
      fs_.log.push_back(scope == rt::SyncScope::data ? "sync data" : "sync all");
      if (fs_.injected(failure)) return false;
      if (file_->sync_failure == rt::HostFailure::none) return true;
      failure = file_->sync_failure;
      return false;
    }
    rt::HostLock lock() override {
      fs_.log.push_back("lock");
      rt::HostFailure failure = rt::HostFailure::none;
      if (fs_.injected(failure))
        return rt::HostLock::unavailable;  // a lock that fails keeps no one out
      return file_->lock;
    }
    std::string host_name() const override { return "/fake/file"; }
    // A file is told by the name it was added under.
    std::string identity(rt::HostFailure&) override { return path_; }
    bool close(rt::HostFailure& failure) override {
      fs_.log.push_back("close");
      closed_ = true;
      --file_->open_handles;
      if (fs_.injected(failure)) return false;
      if (file_->close_failure == rt::HostFailure::none) return true;
      failure = file_->close_failure;
      return false;
    }

   private:
    static long failed(rt::HostFailure& failure, rt::HostFailure what) {
      failure = what;
      return -1;
    }
    FakeHostFileSystem& fs_;
    std::shared_ptr<FakeFile> file_;
    std::string path_;
    bool closed_ = false;
  };

  static const char* access_name(rt::HostAccess access) {
    switch (access) {
      case rt::HostAccess::read_write: return "rw";
      case rt::HostAccess::write_only: return "wo";
      case rt::HostAccess::read_only: return "ro";
    }
    return "?";
  }

  static std::unique_ptr<rt::HostFile> fail(rt::HostFailure& failure, rt::HostFailure what) {
    failure = what;
    return nullptr;
  }
};

/// Puts a host file system in use for the lifetime of the object; the one in use before comes
/// back afterwards, so that these nest.
using ScopedHostFileSystem = rt::InUse<rt::HostFileSystem>;

}  // namespace rt_test
