#include "runtime/single.h"

#include <cfloat>
#include <cmath>

#include "runtime/error.h"

namespace rt {

float to_single(double x) {
  // From halfway between the largest single and 2^128 on, rounding gives infinity; below it,
  // a value above the largest single rounds down to it.
  constexpr double kOverflowFrom = 0x1.ffffffp127;
  const double magnitude = std::fabs(x);
  if (magnitude >= kOverflowFrom) raise_error(err::overflow);
  if (magnitude > FLT_MAX) return std::copysign(FLT_MAX, static_cast<float>(std::signbit(x) ? -1 : 1));
  return static_cast<float>(x);
}

}  // namespace rt
