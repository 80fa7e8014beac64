// Narrowing to single precision, with the overflow border of round to nearest.
#include "runtime/values/single.h"

#include <cfloat>
#include <cmath>

#include "runtime/base/error.h"

namespace rt {

float to_single(double x) {
  // From halfway between the largest single and 2^128 on, rounding gives infinity; below it,
  // a value above the largest single rounds down to it.
  constexpr double kOverflowFrom = 0x1.ffffffp127;
  const double magnitude = std::fabs(x);
  if (magnitude >= kOverflowFrom) raise_error(err::overflow);
  if (magnitude > FLT_MAX) return std::signbit(x) ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(x);
}

}  // namespace rt
