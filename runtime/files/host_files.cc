// The whole transfers of a host file, the same on every host: built on its positioned
// transfers, so that a test's host file has them as the real one does.
#include "runtime/files/host_files.h"

#include <algorithm>

namespace rt {

long HostFile::read_whole(std::uint64_t offset, char* data, std::size_t size,
                          HostFailure& failure) {
  std::size_t got = 0;
  while (got < size) {
    const long n = read_at(offset + got, data + got, size - got, failure);
    if (n < 0) return -1;
    if (n == 0) break;  // the end of the file
    got += std::min(static_cast<std::size_t>(n), size - got);
  }
  return static_cast<long>(got);
}

bool HostFile::write_whole(std::uint64_t offset, std::string_view bytes, HostFailure& failure) {
  if (bytes.empty()) return true;
  const long n = write_at(offset, bytes.data(), bytes.size(), failure);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) < bytes.size()) {
    failure = HostFailure::disk_full;
    return false;
  }
  return true;
}

}  // namespace rt
