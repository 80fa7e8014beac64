// Whole files and directory entries through the host file system in use.
#include "runtime/files/entries.h"

#include <memory>

#include "runtime/base/error.h"
#include "runtime/files/normalize_path.h"
#include "runtime/files/recfile.h"

namespace rt {

namespace {

// Each call begins afresh: an error names the host call of this one, never an older one.
template <typename Call>
void change(Call call) {
  // Clearing the noted host call has to come before the call itself, since raise_host_error
  // reports the call noted. The callable gets failure by reference, and its value is read only
  // when the callable returns false.
  forget_failed_host_call();
  HostFailure failure = HostFailure::none;
  if (!call(failure)) raise_host_error(error_of_change(failure));
}

}  // namespace

EntryStatus look_up_entry(std::string_view name) {
  const NormalizedPath path = normalize_path(name);
  EntryStatus status;
  change([&](HostFailure& failure) { return host_file_system().look_up(path, status, failure); });
  return status;
}

void rename_entry(std::string_view from, std::string_view to) {
  // Both names are normalised before the host is asked for anything, so an error raised by either
  // one leaves the entries as they were.
  const NormalizedPath old_path = normalize_path(from);
  const NormalizedPath new_path = normalize_path(to);
  change(
      [&](HostFailure& failure) { return host_file_system().rename(old_path, new_path, failure); });
}

void make_directory(std::string_view name) {
  const NormalizedPath path = normalize_path(name);
  change([&](HostFailure& failure) { return host_file_system().make_directory(path, failure); });
}

void remove_entry(std::string_view name) {
  const NormalizedPath path = normalize_path(name);
  change([&](HostFailure& failure) { return host_file_system().remove_entry(path, failure); });
}

std::vector<std::string> names_in_directory(std::string_view name) {
  const NormalizedPath path = normalize_path(name);
  std::vector<std::string> names;
  change([&](HostFailure& failure) {
    return host_file_system().list_directory(path, names, failure);
  });
  return names;
}

void sync_directory_of(std::string_view name) {
  const NormalizedPath path = normalize_path(name);
  change([&](HostFailure& failure) { return host_file_system().sync_directory_of(path, failure); });
}

void sync_file_system_of(std::string_view name) {
  const NormalizedPath path = normalize_path(name);
  change(
      [&](HostFailure& failure) { return host_file_system().sync_file_system_of(path, failure); });
}

HostWriters writers_of(std::string_view name) {
  const NormalizedPath path = normalize_path(name);
  HostWriters writers = HostWriters::unknown;
  change(
      [&](HostFailure& failure) { return host_file_system().writers_of(path, writers, failure); });
  return writers;
}

// Opens the file directly instead of going through change, because a missing file is an answer
// here (nullopt) while every other failure still raises. A file longer than limit is cut to its
// first limit bytes without an error.
std::optional<std::string> read_whole_file(std::string_view name, std::size_t limit) {
  const NormalizedPath path = normalize_path(name);
  forget_failed_host_call();
  HostFailure failure = HostFailure::none;
  std::unique_ptr<HostFile> file = host_file_system().open(path, HostAccess::read_only, failure);
  if (!file) {
    if (failure == HostFailure::not_found) return std::nullopt;
    raise_host_error(error_of_change(failure));
  }
  // The full limit is allocated up front whatever the file's size, so limit is also the memory
  // this call costs.
  std::string bytes(limit, '\0');
  std::size_t have = 0;
  // A read may give fewer bytes than asked, so each one continues at have. With limit 10 and a
  // 6-byte file, a first read of 6 is followed by one at position 6 that gives 0 and ends the
  // loop, and the resize leaves 6 bytes.
  while (have < limit) {
    const long n = file->read_at(have, bytes.data() + have, limit - have, failure);
    if (n < 0) raise_host_error(error_of_change(failure));
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  if (!file->close(failure)) raise_host_error(error_of_change(failure));
  return bytes;
}

void write_whole_file(std::string_view name, std::string_view temporary, std::string_view bytes) {
  const NormalizedPath aside = normalize_path(temporary);
  HostFileSystem& fs = host_file_system();
  forget_failed_host_call();
  HostFailure failure = HostFailure::none;
  bool made = false;
  std::unique_ptr<HostFile> file = fs.create_and_open(aside, HostAccess::write_only, failure, made);
  if (!file) raise_host_error(error_of_change(failure));
  // What an earlier night's cut left under the temporary name is written over and, when it was
  // longer, cut off; a file the create has just made is empty and needs no cut.  The length
  // asked first is the one the create or the open found, so asking costs the host nothing.
  const std::int64_t before = file->size(failure);
  if (before < 0) raise_host_error(error_of_change(failure));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long n = file->write_at(done, bytes.data() + done, bytes.size() - done, failure);
    if (n <= 0) {
      // A write that takes nothing would repeat this loop forever, so it is raised as a full disk.
      if (n == 0) failure = HostFailure::disk_full;
      raise_host_error(error_of_change(failure));
    }
    done += static_cast<std::size_t>(n);
  }
  // The order matters: the cut precedes the sync so that the final length is synced too, and the
  // sync needs the file still open. With 100 bytes before and 60 written, the file is cut to 60;
  // with 60 or fewer before, truncate is skipped. A failure in any step raises before the rename,
  // leaving the file under name untouched.
  if ((static_cast<std::uint64_t>(before) > bytes.size() &&
       !file->truncate(bytes.size(), failure)) ||
      !file->sync(SyncScope::data, failure) || !file->close(failure))
    raise_host_error(error_of_change(failure));
  // Renaming only after the data is synced keeps name from pointing at bytes that a power cut
  // could still lose. An error from the directory sync that follows arrives when name already
  // holds the new bytes.
  rename_entry(temporary, name);
  sync_directory_of(name);
}

}  // namespace rt
