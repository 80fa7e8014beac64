// The break, noted and taken.
#include "runtime/base/break_event.h"

namespace rt {

namespace break_detail {
// Set by the handler of the break signal, which may come before a run's context is made or
// after it is dropped: process-wide.
volatile std::sig_atomic_t pending = 0;
}  // namespace break_detail

void raise_break() { throw BreakRequest{}; }

void check_break() {
  if (!break_pending()) return;
  forget_break();  // taken once however often the key was pressed
  raise_break();
}

}  // namespace rt
