// What name normalisation keeps from one name of a run to the next: the path of the current
// directory once it is built.  Declared apart from normalize_path.h, which fills it, so that
// the file layer's state can hold it below the normalisation that uses it.
#pragma once

#include <memory>

namespace rt {

namespace files_detail {
struct CurrentDirectoryStart;
struct DropCurrentDirectoryStart {
  void operator()(CurrentDirectoryStart* start) const noexcept;
};
}  // namespace files_detail

/// What `normalize_path` keeps of a run's names: the path of the current directory once built,
/// for the next relative name on that drive (a run opens every file from the same working
/// directory).  Part of the file layer's state (`FileState`).
using CurrentDirectoryStartCache =
    std::unique_ptr<files_detail::CurrentDirectoryStart, files_detail::DropCurrentDirectoryStart>;

}  // namespace rt
