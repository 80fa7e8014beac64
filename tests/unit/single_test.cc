// Narrowing to single precision.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "runtime/base/error.h"
#include "runtime/values/single.h"
#include "support/error_of.h"

namespace {

using rt_test::error_of;
namespace err = rt::err;

// Narrowing to single precision: to nearest with ties to even, 6 from halfway between the
// largest single and 2^128 on, denormals and 0 below the normal range without error.
TEST(ToSingle, NearestTiesToEvenAndTheRange) {
  const struct {
    double number;
    float result;
  } cases[] = {
      {1.0 + 0x1p-24, 1.0f},                 // halfway, to the even neighbour below
      {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f},  // halfway, to the even neighbour above
      {-(1.0 + 3 * 0x1p-24), -(1.0f + 0x1p-22f)},
      {0.1, 0.1f},
      {static_cast<double>(FLT_MAX), FLT_MAX},
      {0x1.fffffefffffffp127, FLT_MAX},  // just below halfway past the largest
      {-0x1.fffffefffffffp127, -FLT_MAX},
      {0x1p-149, FLT_TRUE_MIN},
      {0x1p-150, 0.0f},  // halfway to the smallest denormal: to even, 0
      {0x1.0000000000001p-150, FLT_TRUE_MIN},
      {3 * 0x1p-150, 2 * FLT_TRUE_MIN},  // halfway between 1 and 2 denormal steps: to 2
      {1e-300, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.number);
    EXPECT_EQ(rt::to_single(c.number), c.result);
  }
  for (double x : {0x1.ffffffp127, -0x1.ffffffp127, 0x1p128, 1e300, -1e300, HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << x);
    EXPECT_EQ(error_of([&] { rt::to_single(x); }), err::overflow);
  }
}

}  // namespace
