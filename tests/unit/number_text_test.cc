// The number text: the fixed and exponent forms, the two-step rounding (16 digits correctly
// rounded, then 7 digits half up), a sweep over many single-precision values checking the
// form rule, the length and the closeness of the digits, and an exact oracle in long arithmetic
// compared over whole binades and random bit patterns.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/values/number_text.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

std::string text_of(float x) { return std::string(rt::number_text(x).view()); }

struct TextCase {
  float number;
  const char* text;
};

TEST(NumberText, Forms) {
  const TextCase cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {5.0f, " 5"},
      {-3.0f, "-3"},
      {250.0f, " 250"},
      {12.5f, " 12.5"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {0.001f, " .001"},
      {123.456f, " 123.456"},
      {100000.0f, " 100000"},
      {1234567.0f, " 1234567"},
      {1234567.5f, " 1234568"},
      {12345678.0f, " 1.234568E+07"},
      {10000000.0f, " 1E+07"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.0001234567f, " 1.234567E-04"},
      // More of the two forms and their borders.
      {-1234567.0f, "-1234567"},
      {9999999.0f, " 9999999"},
      {0.1f, " .1"},
      {0.0000012f, " .0000012"},  // last digit 7 places after the point: fixed
      {0.00000012f, " 1.2E-07"},
      {1.5e20f, " 1.5E+20"},
      {-2.5e-20f, "-2.5E-20"},
      {FLT_MAX, " 3.402823E+38"},
      {-FLT_MAX, "-3.402823E+38"},
      {FLT_MIN, " 1.175494E-38"},
      {FLT_TRUE_MIN, " 1.401298E-45"},  // the smallest denormal: a two-digit exponent still
      {1e-40f, " 9.999946E-41"},        // a denormal with fewer significant bits
      // Cutting to 7 digits carries into a new leading digit and changes the form.
      {0x1.47ae14p-7f, " .01"},     // 9.999999776482582E-03
      {0x1.d1a94ap+39f, " 1E+12"},  // 999999995904
      {0x1.5798eep-27f, " 1E-08"},  // 9.999999939225290E-09
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_of(c.number), c.text);
  }
}

// 12345665 is exact in single precision and lies exactly halfway between 1234566E+01 and
// 1234567E+01.  Its 16 digits are 1234566500000000; cut to 7 half up, that is 1234567.  A single
// correctly rounded step (ties to even) would give 1234566.
TEST(NumberText, TwoStepRoundingDiffersFromOneCorrectRounding) {
  ASSERT_EQ(static_cast<double>(12345665.0f), 12345665.0);
  char once[32];
  std::snprintf(once, sizeof once, "%.6E", 12345665.0);  // one rounding, ties to even
  EXPECT_STREQ(once, "1.234566E+07");
  EXPECT_EQ(text_of(12345665.0f), " 1.234567E+07");
  EXPECT_EQ(text_of(-12345665.0f), "-1.234567E+07");
  EXPECT_EQ(text_of(12345675.0f), " 1.234568E+07");  // odd 7th digit: both ways agree
  EXPECT_EQ(text_of(0.5f + 0.25f + 0.125f + 0.0625f), " .9375");
}

TEST(NumberText, NotFiniteIsOverflow) {
  for (float x : {INFINITY, -INFINITY, NAN}) {
    try {
      rt::number_text(x);
      ADD_FAILURE() << "no error for " << x;
    } catch (const rt::RunTimeError& e) {
      EXPECT_EQ(e.number, 6);
    }
  }
}

// ---- Property sweep ------------------------------------------------------------------------

// A number text taken apart: its sign, its significant digits D and the power of ten e of the
// last digit, checked against the rules of the form it is written in.
struct ParsedText {
  bool negative = false;
  std::string digits;
  int e = 0;
};

::testing::AssertionResult parse_number_text(const std::string& text, ParsedText& out) {
  if (text.size() < 2 || text.size() > 13) return ::testing::AssertionFailure() << "length";
  if (text[0] != ' ' && text[0] != '-') return ::testing::AssertionFailure() << "sign position";
  out.negative = text[0] == '-';
  const std::string body = text.substr(1);
  const std::size_t e_at = body.find('E');
  if (e_at != std::string::npos) {
    const std::string mantissa = body.substr(0, e_at);
    const std::string exponent = body.substr(e_at + 1);
    if (exponent.size() != 3 || (exponent[0] != '+' && exponent[0] != '-'))
      return ::testing::AssertionFailure() << "exponent shape";
    if (mantissa.size() == 2 || (mantissa.size() > 2 && mantissa[1] != '.'))
      return ::testing::AssertionFailure() << "mantissa shape";
    out.digits = mantissa.size() == 1 ? mantissa : mantissa.substr(0, 1) + mantissa.substr(2);
    const int q = std::atoi(exponent.c_str());
    const int n = static_cast<int>(out.digits.size());
    out.e = q - n + 1;
    if (!(out.e < -7 || n + out.e > 7)) return ::testing::AssertionFailure() << "should be fixed";
  } else {
    const std::size_t point = body.find('.');
    if (point == std::string::npos) {
      const std::size_t last = body.find_last_not_of('0');
      out.digits = body.substr(0, last + 1);
      out.e = static_cast<int>(body.size() - last - 1);
    } else {
      if (point != body.rfind('.')) return ::testing::AssertionFailure() << "two points";
      if (body.back() == '0' || body.back() == '.')
        return ::testing::AssertionFailure() << "trailing";
      std::string all = body.substr(0, point) + body.substr(point + 1);
      out.e = -static_cast<int>(body.size() - point - 1);
      out.digits = all.substr(all.find_first_not_of('0'));
    }
    const int n = static_cast<int>(out.digits.size());
    if (out.e < -7 || n + out.e > 7) return ::testing::AssertionFailure() << "should be exponent";
  }
  if (out.digits.empty() || out.digits.size() > 7 || out.digits[0] < '1' || out.digits[0] > '9' ||
      out.digits.back() == '0' || out.digits.find_first_not_of("0123456789") != std::string::npos)
    return ::testing::AssertionFailure() << "digits";
  return ::testing::AssertionSuccess();
}

std::vector<float> sweep_values() {
  std::vector<float> values = {FLT_MAX,      std::nextafter(FLT_MAX, 0.0f), FLT_MIN,
                               FLT_TRUE_MIN, std::nextafter(FLT_MIN, 0.0f), 16777215.0f,
                               16777216.0f};
  for (int k = -45; k <= 38; ++k) {  // powers of ten and their neighbours
    const float p = static_cast<float>(std::pow(10.0, k));
    values.insert(values.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, INFINITY)});
  }
  for (std::int32_t m = 1; m < 2000000; m += 997) {  // halfway cases: m5 times a power of ten
    for (int k : {-8, -3, 0, 2})
      values.push_back(static_cast<float>((m * 10.0 + 5) * std::pow(10.0, k)));
  }
  std::mt19937 random(19940517);
  for (int i = 0; i < 2000; ++i)
    values.push_back(
        std::bit_cast<float>(static_cast<std::uint32_t>(random() & 0x007fffffu)));  // denormals
  for (int i = 0; i < 200000; ++i)
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
  return values;
}

TEST(NumberText, SweepFollowsTheFormRuleAndStaysClose) {
  int failures = 0;
  for (float x : sweep_values()) {
    if (!std::isfinite(x)) continue;
    const std::string text = text_of(x);
    if (x == 0) {
      EXPECT_EQ(text, " 0");
      continue;
    }
    ParsedText parsed;
    const ::testing::AssertionResult ok = parse_number_text(text, parsed);
    if (ok) {
      // Within half a unit of the 7th digit, plus the first rounding to 16 digits.
      const double shown = std::strtod(text.c_str(), nullptr);
      const int q = static_cast<int>(parsed.digits.size()) + parsed.e - 1;
      const double bound = 0.50000001 * std::pow(10.0, q - 6);
      if (parsed.negative != (x < 0) || !(std::fabs(shown - static_cast<double>(x)) <= bound)) {
        ADD_FAILURE() << std::hexfloat << x << " gave \"" << text << "\"";
        ++failures;
      }
    } else if (!ok) {
      ADD_FAILURE() << std::hexfloat << x << " gave \"" << text << "\": " << ok.message();
      ++failures;
    }
    if (failures > 20) break;
  }
}

// ---- Exact oracle --------------------------------------------------------------------------

// The number text worked out from the exact decimal value of the float with long arithmetic,
// so that it shares nothing with the conversion under test.  A float is m × 2^p with m below
// 2^24; for p < 0 that is m × 5^-p × 10^p, so the exact digits are those of an integer.

constexpr std::uint32_t kLimb = 1000000000;

// A non-negative integer in base 10^9, least significant limb first (5^149 × 2^24 and
// 2^104 × 2^24 both fit in 14 limbs).
struct Big {
  std::uint32_t limb[16] = {1};
  int size = 1;

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const std::uint64_t v = std::uint64_t{limb[i]} * factor + carry;
      limb[i] = static_cast<std::uint32_t>(v % kLimb);
      carry = v / kLimb;
    }
    for (; carry != 0; carry /= kLimb) limb[size++] = static_cast<std::uint32_t>(carry % kLimb);
  }
};

// 2^p for p >= 0, 5^-p for p < 0 (p from -149 to 104).
const Big& power_for(int p) {
  static Big cache[260];
  static bool made[260];
  const int index = p + 150;
  if (!made[index]) {
    for (int i = 0; i < std::abs(p); ++i) cache[index].multiply(p < 0 ? 5 : 2);
    made[index] = true;
  }
  return cache[index];
}

// A digit string D (without leading zeros) and the power of ten e of its last digit.
struct Decimal {
  char digit[160];
  int n = 0;
  int e = 0;

  void strip_zeros() {
    while (n > 1 && digit[n - 1] == '0') {
      --n;
      ++e;
    }
  }
  // Keeps the first `keep` digits; rounds up when `up` says so for the first dropped digit,
  // whether any later digit is non-zero, and whether the last kept digit is odd.
  template <typename Up>
  void cut(int keep, Up up) {
    if (n <= keep) return;
    bool later = false;
    for (int i = keep + 1; i < n; ++i) later = later || digit[i] != '0';
    const bool round_up = up(digit[keep], later, (digit[keep - 1] - '0') % 2 == 1);
    e += n - keep;
    n = keep;
    if (round_up) {
      int i = n;
      while (i > 0 && digit[i - 1] == '9') digit[--i] = '0';
      if (i == 0) {  // all nines: one digit more in front
        std::memmove(digit + 1, digit, static_cast<std::size_t>(n++));
        digit[0] = '1';
      } else {
        ++digit[i - 1];
      }
    }
    strip_zeros();
  }
};

Decimal exact_decimal(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x) & 0x7fffffffu;
  const std::uint32_t biased = bits >> 23;
  const std::uint32_t m = (bits & 0x7fffffu) | (biased == 0 ? 0 : 1u << 23);
  const int p = static_cast<int>(biased == 0 ? 1 : biased) - 150;
  Big exact = power_for(p);
  exact.multiply(m);
  Decimal d;
  d.e = std::min(p, 0);
  char limb[10];
  std::snprintf(limb, sizeof limb, "%u", exact.limb[exact.size - 1]);
  for (const char* c = limb; *c != '\0'; ++c) d.digit[d.n++] = *c;
  for (int i = exact.size - 2; i >= 0; --i) {
    std::uint32_t v = exact.limb[i];
    for (int j = 8; j >= 0; --j, v /= 10) d.digit[d.n + j] = static_cast<char>('0' + v % 10);
    d.n += 9;
  }
  d.strip_zeros();
  return d;
}

// The expected number text of a finite, non-zero `x`, written into `out` (room for 16); its
// length.  The first rounding, to 16 digits, is to nearest; an exact tie there may go either
// way, and `tie_up` picks the way.
std::size_t write_oracle_text(float x, bool tie_up, char* out) {
  Decimal d = exact_decimal(x);
  d.cut(16, [tie_up](char first, bool later, bool odd) {
    return first > '5' || (first == '5' && (later || tie_up || odd));
  });
  d.cut(7, [](char first, bool, bool) { return first >= '5'; });
  const int n = d.n;
  const int k = n + d.e;
  char* p = out;
  *p++ = x < 0 ? '-' : ' ';
  if (d.e < -7 || k > 7) {
    *p++ = d.digit[0];
    if (n > 1) *p++ = '.';
    for (int i = 1; i < n; ++i) *p++ = d.digit[i];
    p += std::snprintf(p, 8, "E%c%02d", k - 1 < 0 ? '-' : '+', std::abs(k - 1));
  } else {
    for (int i = 0; i < k && i < n; ++i) *p++ = d.digit[i];  // the digits before the point
    for (int i = n; i < k; ++i) *p++ = '0';                  // zeros up to the point
    if (k < n) *p++ = '.';
    for (int i = k; i < 0; ++i) *p++ = '0';  // zeros after the point
    for (int i = std::max(k, 0); i < n; ++i) *p++ = d.digit[i];
  }
  return static_cast<std::size_t>(p - out);
}

std::string oracle_text(float x, bool tie_up) {
  char out[16];
  return std::string(out, write_oracle_text(x, tie_up, out));
}

// Compares the number text of `x` with the oracle; false (after reporting) when they differ.
bool matches_oracle(float x) {
  if (!std::isfinite(x) || x == 0) return true;
  const rt::Text text = rt::number_text(x);
  char expected[16];
  const std::string_view nearest_even(expected, write_oracle_text(x, false, expected));
  if (text.view() == nearest_even) return true;
  char other[16];
  if (text.view() == std::string_view(other, write_oracle_text(x, true, other))) return true;
  ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << " gave \"" << text.view()
                << "\"; expected \"" << nearest_even << "\"";
  return false;
}

TEST(NumberTextOracle, KnownValues) {
  EXPECT_EQ(oracle_text(12345665.0f, false), " 1.234567E+07");
  EXPECT_EQ(oracle_text(0.00000015f, false), " 1.5E-07");
  EXPECT_EQ(oracle_text(-0.5f, false), "-.5");
  EXPECT_EQ(oracle_text(FLT_TRUE_MIN, false), " 1.401298E-45");
  EXPECT_EQ(oracle_text(0x1.5798eep-27f, false), " 1E-08");
  EXPECT_EQ(oracle_text(1234567.5f, false), " 1234568");
  EXPECT_EQ(oracle_text(0.001f, false), " .001");
  EXPECT_EQ(oracle_text(100000.0f, false), " 100000");
}

// Every value of a whole binade (all floats with the given biased exponent, both signs taken
// by alternating the sign bit).
class NumberTextBinade : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(NumberTextBinade, EveryValueMatchesTheOracle) {
  const std::uint32_t exponent_bits = GetParam() << 23;
  int failures = 0;
  for (std::uint32_t mantissa = 0; mantissa < (1u << 23) && failures < 20; ++mantissa) {
    const std::uint32_t sign = (mantissa & 1u) << 31;
    if (!matches_oracle(std::bit_cast<float>(sign | exponent_bits | mantissa))) ++failures;
  }
}

// 0: the denormals; 103: 5.96E-08 to 1.19E-07, across the border of the forms at 1E-07;
// 150: 8388608 to 16777215, across the border at 1E+07 and holding 12345665; 254: the largest.
INSTANTIATE_TEST_SUITE_P(Binades, NumberTextBinade, ::testing::Values(0u, 103u, 150u, 254u));

TEST(NumberTextOracle, RandomBitPatterns) {
  std::mt19937 random(20240229);
  int failures = 0;
  for (int i = 0; i < 1000000 && failures < 20; ++i) {
    if (!matches_oracle(std::bit_cast<float>(static_cast<std::uint32_t>(random())))) ++failures;
  }
}

}  // namespace
