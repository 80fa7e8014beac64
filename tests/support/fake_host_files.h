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
  std::vector<std::string> log;  // "open rw C:\X", "read 80@160", ...

  FakeFile& add(const std::string& path, std::string bytes = "") {
    auto file = std::make_shared<FakeFile>();
    file->bytes = std::move(bytes);
    files[path] = file;
    return *file;
  }

  std::unique_ptr<rt::HostFile> open(const rt::NormalizedPath& path, rt::HostAccess access,
                                     rt::HostFailure& failure) override {
    log.push_back(std::string("open ") + access_name(access) + " " + path.path);
    if (open_failure != rt::HostFailure::none) return fail(failure, open_failure);
    auto it = files.find(path.path);
    if (it == files.end()) return fail(failure, rt::HostFailure::not_found);
    if (refused.count(access) != 0) return fail(failure, refusal);
    return std::make_unique<Handle>(*this, it->second, path.path);
  }

  bool remove(const rt::NormalizedPath& path, rt::HostFailure& failure) override {
    log.push_back("remove " + path.path);
    if (remove_failure != rt::HostFailure::none) {
      failure = remove_failure;
      return false;
    }
    files.erase(path.path);
    return true;
  }

  bool create(const rt::NormalizedPath& path, rt::HostFailure& failure) override {
    log.push_back("create " + path.path);
    if (create_failure != rt::HostFailure::none) {
      failure = create_failure;
      return false;
    }
    add(path.path);
    return true;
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
      if (file_->read_failure != rt::HostFailure::none) return failed(failure, file_->read_failure);
      if (offset >= file_->bytes.size()) return 0;
      std::size_t n = std::min(size, static_cast<std::size_t>(file_->bytes.size() - offset));
      std::memcpy(data, file_->bytes.data() + offset, n);
      return static_cast<long>(n);
    }
    long write_at(std::uint64_t offset, const char* data, std::size_t size,
                  rt::HostFailure& failure) override {
      fs_.log.push_back("write " + std::to_string(size) + "@" + std::to_string(offset));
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
      if (file_->size_failure != rt::HostFailure::none) return failed(failure, file_->size_failure);
      return static_cast<std::int64_t>(file_->bytes.size());
    }
    bool truncate(std::uint64_t size, rt::HostFailure& failure) override {
      fs_.log.push_back("truncate " + std::to_string(size));
      if (file_->truncate_failure != rt::HostFailure::none) {
        failure = file_->truncate_failure;
        return false;
      }
      if (size < file_->bytes.size()) file_->bytes.resize(size);
      return true;
    }
    bool sync(rt::SyncScope scope, rt::HostFailure& failure) override {
      fs_.log.push_back(scope == rt::SyncScope::data ? "sync data" : "sync all");
      if (file_->sync_failure == rt::HostFailure::none) return true;
      failure = file_->sync_failure;
      return false;
    }
    rt::HostLock lock() override {
      fs_.log.push_back("lock");
      return file_->lock;
    }
    std::string host_name() const override { return "/fake/file"; }
    // A file is told by the name it was added under.
    std::string identity(rt::HostFailure&) override { return path_; }
    bool close(rt::HostFailure& failure) override {
      fs_.log.push_back("close");
      closed_ = true;
      --file_->open_handles;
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
