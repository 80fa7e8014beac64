// A fresh directory for one test, removed with everything in it when the test is done, for the
// unit tests and the end-to-end tests alike.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

class ScratchDirectory {
 public:
  /// Whether the directory is the working directory for the lifetime of the object (the unit
  /// tests, whose library opens files by relative names) or not (the end-to-end tests, which
  /// start the programs there).
  enum class Enter { no, yes };

  explicit ScratchDirectory(Enter enter = Enter::no) {
    // A short name in /tmp: every component of the path is a valid 8.3 name, so the programs
    // and the library can work in the directory under its own name.
    std::string pattern = "/tmp/vbXXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (enter == Enter::yes) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchDirectory() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!previous_.empty()) fs::current_path(previous_, ec);
    // Give back the rights that a test took away, so that everything can go.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path previous_;  // empty: the working directory was not changed
  std::filesystem::path path_;
};

}  // namespace test_support
