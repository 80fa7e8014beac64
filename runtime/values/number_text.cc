// Number text.  It rounds twice on purpose: first to 16 significant digits, correctly rounded,
// then to 7 digits half up on those 16 digits; that is the form the programs' figures have
// always been printed in, and it differs from a single rounding to 7 digits (12345665 shows as
// 1.234567E+07, not 1.234566E+07).
#include "runtime/values/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/base/error.h"

namespace rt {

namespace {

constexpr int kShownDigits = 7;  // significant digits of a number text
constexpr int kWorkDigits = 16;  // digits of the first, correctly rounded step
constexpr int kFixedLimit = 7;   // digits allowed before and after the point in fixed form

// The significant digits of a magnitude: D (n digits, no trailing zeros) times 10^e.
struct Digits {
  char digit[kWorkDigits + 1];
  int n;
  int e;
};

void drop_trailing_zeros(Digits& d) {
  while (d.n > 1 && d.digit[d.n - 1] == '0') {
    --d.n;
    ++d.e;
  }
}

// The magnitude of `x` (finite, not zero) with 16 significant digits, correctly rounded.  The
// C library's own conversion (exact, the programs never change the locale) rather than the
// C++ library's floating-point one, which would bring the maths library into every run.
Digits work_digits(float x) {
  const double magnitude = std::fabs(static_cast<double>(x));
  if (magnitude < 1e15 && magnitude == static_cast<double>(static_cast<long long>(magnitude))) {
    // A whole number below 10^15 (every count and node number) has at most 15 digits, which
    // are exactly its 16-digit form: no conversion of a fraction is needed.
    Digits d{};
    const auto r = std::to_chars(d.digit, d.digit + kWorkDigits, static_cast<long long>(magnitude));
    d.n = static_cast<int>(r.ptr - d.digit);
    d.e = 0;
    drop_trailing_zeros(d);
    return d;
  }
  char buf[40];
  const int length =
      std::snprintf(buf, sizeof buf, "%.*e", kWorkDigits - 1, std::fabs(static_cast<double>(x)));
  // The form is "d.ddddddddddddddde+XX".
  Digits d{};
  d.digit[0] = buf[0];
  std::memcpy(d.digit + 1, buf + 2, kWorkDigits - 1);
  d.n = kWorkDigits;
  const char* exponent = buf + kWorkDigits + 2;  // after "e"
  int power = 0;
  std::from_chars(*exponent == '+' ? exponent + 1 : exponent, buf + length, power);
  d.e = power - (kWorkDigits - 1);
  drop_trailing_zeros(d);
  return d;
}

// Cuts the digits to 7, half up on the first dropped digit, carrying into a new leading digit.
void cut_to_shown_digits(Digits& d) {
  if (d.n <= kShownDigits) return;
  const bool up = d.digit[kShownDigits] >= '5';
  d.e += d.n - kShownDigits;
  d.n = kShownDigits;
  if (up) {
    int i = kShownDigits - 1;
    while (i >= 0 && d.digit[i] == '9') d.digit[i--] = '0';
    if (i >= 0) {
      ++d.digit[i];
    } else {  // 9999999 became 10000000
      d.digit[0] = '1';
      d.n = 1;
      d.e += kShownDigits;
    }
  }
  drop_trailing_zeros(d);
}

char* write_fixed(const Digits& d, char* out) {
  const int k = d.n + d.e;
  if (k <= 0) {
    *out++ = '.';
    out = std::fill_n(out, -k, '0');
    return std::copy_n(d.digit, d.n, out);
  }
  if (k < d.n) {
    out = std::copy_n(d.digit, k, out);
    *out++ = '.';
    return std::copy_n(d.digit + k, d.n - k, out);
  }
  out = std::copy_n(d.digit, d.n, out);
  return std::fill_n(out, k - d.n, '0');
}

char* write_exponent(const Digits& d, char* out) {
  *out++ = d.digit[0];
  if (d.n > 1) {
    *out++ = '.';
    out = std::copy_n(d.digit + 1, d.n - 1, out);
  }
  const int q = d.n + d.e - 1;
  const int magnitude = q < 0 ? -q : q;  // at most 45 for single precision
  *out++ = 'E';
  *out++ = q < 0 ? '-' : '+';
  *out++ = static_cast<char>('0' + magnitude / 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

}  // namespace

std::size_t write_number_text(float x, char* out) {
  if (!std::isfinite(x)) raise_error(err::overflow);
  char* p = out;
  *p++ = x < 0 ? '-' : ' ';
  if (x == 0) {
    *p++ = '0';
    return static_cast<std::size_t>(p - out);
  }
  // A whole number of at most 7 digits (every count and node number the programs show) is its
  // own digits in fixed form, with nothing to round: written at once.
  const double magnitude = std::fabs(static_cast<double>(x));
  if (magnitude < 1e7) {
    const auto whole = static_cast<long>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
      p = std::to_chars(p, out + kMaxNumberText, whole).ptr;
      return static_cast<std::size_t>(p - out);
    }
  }
  Digits d = work_digits(x);
  cut_to_shown_digits(d);
  const bool exponent_form = d.e < -kFixedLimit || d.n + d.e > kFixedLimit;
  p = exponent_form ? write_exponent(d, p) : write_fixed(d, p);
  return static_cast<std::size_t>(p - out);
}

Text number_text(float x) {
  char buf[kMaxNumberText];
  return Text(std::string_view(buf, write_number_text(x, buf)));
}

}  // namespace rt
