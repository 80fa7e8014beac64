// Name normalisation: every file name becomes a full drive-letter path of upper-case 8.3
// components (dos_name.h) before the file system is asked anything.  The drive and its current
// directory come from the host file system, which sits below: it knows names only in the path
// form.
#pragma once

#include <string_view>

#include "runtime/files/dos_name.h"

namespace rt {

/// Normalises a file name to the drive-letter path form (upper case, 8.3 components), keeping
/// for each component the spelling it was given in.  The drive and its current directory come
/// from the host file system in use; the path built for them is kept in the file state in use.
/// Raises `bad_file_name_or_number` (empty), `bad_file_name` (refused name), `device_unavailable`
/// (current directory of the drive not obtainable).  Device names ("LPT1:...") come back unchanged
/// with `is_device` set.
NormalizedPath normalize_path(std::string_view name);

}  // namespace rt
