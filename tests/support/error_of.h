// The run-time error an operation raises, for the unit tests and the fuzz targets.
#pragma once

#include <utility>

#include "runtime/base/error.h"

namespace rt_test {

/// The number of the run-time error that `operation` raises, or 0 when it raises none.
template <typename Operation>
int error_of(Operation&& operation) {
  try {
    std::forward<Operation>(operation)();
  } catch (const rt::RunTimeError& e) {
    return e.number;
  }
  return 0;
}

}  // namespace rt_test
