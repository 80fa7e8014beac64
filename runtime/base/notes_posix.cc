// The notes of a run on POSIX, kept in the order they came and written to descriptor 2.
#include "runtime/base/notes.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "runtime/base/system_call.h"

namespace rt {

namespace {

std::vector<std::string>& notes() {
  static std::vector<std::string> kept;
  return kept;
}

}  // namespace

void add_note(std::string line) { notes().push_back(std::move(line)); }

void write_notes() noexcept {
  for (const std::string& line : notes()) {
    write_all(STDERR_FILENO, line);
    write_all(STDERR_FILENO, "\n");
  }
  notes().clear();
}

}  // namespace rt
