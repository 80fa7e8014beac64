// The number text of any single-precision value.  Properties: 2 to 13 characters, a sign
// position that matches the sign, at most 7 significant digits in the fixed or the exponent
// form; read back by the number scan (double target) it lies within half a unit of its last
// digit of the value, plus what the first rounding to 16 digits may add.  Infinities and NaNs,
// which no number of the programs ever is, raise 6.
//
// Input: 4 bytes, the bits of the number (little-endian).
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "runtime/frame/run_context.h"
#include "runtime/values/number_scan.h"
#include "runtime/values/number_text.h"
#include "support/error_of.h"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the text's last digit, and the count of significant digits, checking
// the form on the way: digits with at most one point, or d[.ddd]E±dd.
struct Form {
  int last_digit_power = 0;
  int significant = 0;
};

Form form_of(std::string_view t) {
  Form f;
  const std::string_view body = t.substr(1);
  const std::size_t e = body.find('E');
  const std::string_view mantissa = body.substr(0, e);
  const std::size_t point = mantissa.find('.');
  std::string digits;
  for (char c : mantissa) {
    if (c == '.') continue;
    fuzz::check(digit(c), "a character other than a digit in the mantissa", t);
    digits += c;
  }
  fuzz::check(!digits.empty(), "no digit", t);
  fuzz::check(
      point == std::string_view::npos || mantissa.find('.', point + 1) == std::string_view::npos,
      "two points", t);
  const std::size_t first = digits.find_first_not_of('0');
  const std::size_t last = digits.find_last_not_of('0');
  if (first != std::string::npos) f.significant = static_cast<int>(last - first + 1);
  const int after_point =
      point == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  f.last_digit_power = -after_point;
  if (e != std::string_view::npos) {
    const std::string_view exp = body.substr(e + 1);
    fuzz::check(
        exp.size() == 3 && (exp[0] == '+' || exp[0] == '-') && digit(exp[1]) && digit(exp[2]),
        "exponent not a sign and two digits", t);
    fuzz::check(point == std::string_view::npos ? mantissa.size() == 1 : point == 1,
                "exponent form without one digit before the point", t);
    fuzz::check(digits[0] != '0', "exponent form with a leading zero", t);
    const int magnitude = (exp[1] - '0') * 10 + (exp[2] - '0');
    const int q = exp[0] == '-' ? -magnitude : magnitude;
    f.last_digit_power += q;
    // The exponent form only for what the fixed form cannot hold.
    fuzz::check(q + 1 > 7 || f.last_digit_power < -7,
                "exponent form for a number the fixed form holds", t);
  } else {
    fuzz::check(point == std::string_view::npos || point == 0 || digits[0] != '0',
                "fixed form with a zero before the point", t);
    const std::size_t before = point == std::string_view::npos ? mantissa.size() : point;
    fuzz::check(before <= 7 && after_point <= 7, "fixed form beyond 7 places", t);
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::RunContext context;  // each input runs as a run of its own
  if (size < 4) return 0;
  std::uint32_t bits;
  std::memcpy(&bits, data, 4);
  float x;
  std::memcpy(&x, &bits, 4);

  rt::Text text;
  const int error = rt_test::error_of([&] { text = rt::number_text(x); });
  if (!std::isfinite(x)) {
    fuzz::check(error == 6, "an infinity or NaN did not raise 6");
    return 0;
  }
  fuzz::check(error == 0, "number_text raised an error");
  const std::string_view t = text.view();
  fuzz::check(t.size() >= 2 && t.size() <= 13, "number text not 2 to 13 characters", t);
  fuzz::check(t[0] == (x < 0 ? '-' : ' '), "sign position does not match the sign", t);
  const Form f = form_of(t);
  fuzz::check(f.significant <= 7, "more than 7 significant digits", t);
  if (x == 0) {
    fuzz::check(t == " 0", "zero is not \" 0\"", t);
    return 0;
  }

  double back = 0;
  fuzz::check(rt_test::error_of([&] {
                back = rt::scan_number(t, 1, rt::Precision::double_precision).value;
              }) == 0,
              "the number text does not scan", t);
  const double exact = x;
  const double unit = std::pow(10.0, f.last_digit_power);
  // 16 digits first: an error of at most half a unit of the 16th digit, below 1e-15 of the value.
  const double slack = 2e-15 * std::max(std::fabs(exact), std::fabs(back));
  fuzz::check(std::fabs(back - exact) <= unit / 2 + slack,
              "number text further than half a unit from the value", t);
  return 0;
}
