// The file layer's state of a run: the open record files with their buffers, and the path of
// the current directory that names are built on.
#pragma once

#include "runtime/base/in_use.h"
#include "runtime/files/current_directory_start.h"
#include "runtime/files/file_table.h"

namespace rt {

struct FileState {
  FileTable table;
  CurrentDirectoryStartCache current_start;
};

/// The file layer's state in use.
inline FileState& file_state() noexcept { return InUse<FileState>::get(); }

}  // namespace rt
