// Whole files and directory entries, for a program that moves the board's files about rather
// than reading their records: look an entry up, rename it, make and remove directories and
// entries, list a directory, make a directory's entries durable, and read or write a small file
// whole.  Names are found as the opens find them (normalize_path.h, host_files.h): the one rule
// by which a log's name is found, whatever reads or moves it.  Every failure raises the
// run-time error of the host's failure (for the host call noted, as raise_host_error does):
// `path_not_found`, `path_file_access_error`, `permission_denied`, `disk_full` and the device
// errors.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/host_files.h"

namespace rt {

/// The entry `name` names, as an open would find it; kind `missing` when there is none.
EntryStatus look_up_entry(std::string_view name);

/// Renames the entry `from` names to `to` (spelled as given); nothing is synced.
void rename_entry(std::string_view from, std::string_view to);

/// Makes the directory `name`; nothing is synced.
void make_directory(std::string_view name);

/// Removes the entry `name` names (a file, a link, an empty directory); a missing one is gone
/// already.  Nothing is synced.
void remove_entry(std::string_view name);

/// The names of the entries of the directory `name`, in byte order.
std::vector<std::string> names_in_directory(std::string_view name);

/// Makes the directory that holds `name` durable with every entry it has now.
void sync_directory_of(std::string_view name);

/// Makes the whole file system that holds the directory of `name` durable as it is now, the
/// changes of every directory together (a rename's new name with its old name's removal).
void sync_file_system_of(std::string_view name);

/// Whether a process has the file `name` open for writing (HostFileSystem::writers_of).
HostWriters writers_of(std::string_view name);

/// The bytes of the file `name` (at most `limit` of them), or nothing when there is none.
std::optional<std::string> read_whole_file(std::string_view name, std::size_t limit);

/// Writes `bytes` as the file `name`, made whole aside: the file `temporary` beside it is
/// created, written, cut to their length and synced, then renamed to `name`, and the directory
/// synced.  So `name` holds either its old content (or none) or all of `bytes`, whenever the
/// power fails.
void write_whole_file(std::string_view name, std::string_view temporary, std::string_view bytes);

}  // namespace rt
