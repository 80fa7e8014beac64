// The notes of a run on POSIX, kept in the order they came and written to descriptor 2.
#include "runtime/base/notes.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "runtime/base/base_state.h"
#include "runtime/base/system_call.h"

namespace rt {

void add_note(std::string line) { base_state().notes.push_back(std::move(line)); }

void write_notes() noexcept {
  std::vector<std::string>& notes = base_state().notes;
  for (const std::string& line : notes) {
    write_diagnostic(line);
    write_diagnostic("\n");
  }
  notes.clear();
}

}  // namespace rt
