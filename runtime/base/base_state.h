// The base layer's state of a run: the host call that failed last, for the error that follows
// from it, the explanation of the error raised last, and the notes that go to standard error at
// the end.
#pragma once

#include <string>
#include <vector>

#include "runtime/base/error_details.h"
#include "runtime/base/in_use.h"

namespace rt {

struct BaseState {
  // The call noted last, whether it is still noted and whether the error raised last came from
  // it.  Held in place, so that noting a failure never asks for memory.
  FailedHostCall noted;
  bool is_noted = false;
  bool error_has_call = false;
  // The explanation of the error raised last, when it had one.
  ErrorExplanation explanation;
  bool error_explained = false;
  // The notes of the run, in the order they came.
  std::vector<std::string> notes;
};

/// The base layer's state in use.
inline BaseState& base_state() noexcept { return InUse<BaseState>::get(); }

}  // namespace rt
