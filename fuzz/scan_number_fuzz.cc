// The number scan and the value of a text on any bytes.  Properties: only errors 6 and 13; the
// position lies between the start and the end of the text + 1; what the scan consumed is one
// number of the allowed form, is not followed by a character that would continue it, and has
// the value that strtod / strtoull give it (decimal mantissas cut to 18 significant digits);
// the single-precision scan is the double one rounded; the value is never negative zero; the
// value of a text is the scan from position 1.
//
// Input: one byte for the start position, the rest is the text.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_util.h"
#include "runtime/frame/run_context.h"
#include "runtime/values/number_scan.h"
#include "support/error_of.h"

namespace {

constexpr std::size_t kWindow = 255;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool decimal_blank(char c) { return blank(c) || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct Scan {
  int error = 0;
  rt::ScanResult result{};
};

Scan scan(std::string_view text, std::size_t start, rt::Precision target) {
  Scan s;
  s.error = rt_test::error_of([&] { s.result = rt::scan_number(text, start, target); });
  return s;
}

// The bytes of the consumed number without its leading and trailing blanks.
std::string_view trimmed(std::string_view region) {
  while (!region.empty() && blank(region.front())) region.remove_prefix(1);
  while (!region.empty() && blank(region.back())) region.remove_suffix(1);
  return region;
}

// A decimal number as consumed, blanks removed: its suffix, the form it was written in, and
// the same number for strtod (upper case, "E" for "D", digits after the 18th made zeros).
struct Decimal {
  std::string compact;  // without blanks and suffix
  char suffix = 0;
  std::string number;
  int significant = 0;
  bool point = false, exponent = false, exponent_digits = false;
};

// Reads [sign] digits [. digits] [E|D [sign] digits] [suffix] with blanks anywhere; a
// character outside that form is a broken property.
Decimal read_decimal(std::string_view region) {
  Decimal d;
  for (char c : region)
    if (!decimal_blank(c)) d.compact += upper(c);
  if (!d.compact.empty() &&
      std::string_view("%&!#").find(d.compact.back()) != std::string_view::npos) {
    d.suffix = d.compact.back();
    d.compact.pop_back();
  }
  const std::string& c = d.compact;
  std::size_t i = 0;
  if (i < c.size() && (c[i] == '+' || c[i] == '-')) d.number += c[i++];
  for (; i < c.size(); ++i) {
    if (digit(c[i]) && !d.exponent) {
      if (c[i] != '0' || d.significant > 0) ++d.significant;
      d.number +=
          d.significant > 18 ? '0' : c[i];  // digits after the 18th are dropped, not rounded
    } else if (c[i] == '.' && !d.point && !d.exponent) {
      d.point = true;
      d.number += '.';
    } else if ((c[i] == 'E' || c[i] == 'D') && !d.exponent) {
      d.exponent = true;
      d.number += 'E';
      if (i + 1 < c.size() && (c[i + 1] == '+' || c[i + 1] == '-')) d.number += c[++i];
    } else if (digit(c[i])) {
      d.exponent_digits = true;
      d.number += c[i];
    } else {
      fuzz::fail("decimal scan consumed a character outside the number form", region);
    }
  }
  if (d.exponent && !d.exponent_digits) d.number += '0';
  return d;
}

// Whether `next` would have continued the number read so far.
bool continues(const Decimal& d, char next) {
  const char n = upper(next);
  if (digit(n) || std::string_view("%&!#").find(n) != std::string_view::npos) return true;
  if (n == '.') return !d.point && !d.exponent;
  if (n == 'E' || n == 'D') return !d.exponent;
  if (n == '+' || n == '-') {
    const bool after_letter =
        d.exponent && !d.exponent_digits && d.compact.back() != '+' && d.compact.back() != '-';
    return d.compact.empty() || after_letter;
  }
  return false;
}

// Checks a decimal number's form, its suffix and its value; `next` is the character after it
// (blanks skipped), or 0.
void check_decimal(std::string_view region, char next, double value) {
  const Decimal d = read_decimal(region);
  if (d.suffix == 0 && next != 0) {
    fuzz::check(!continues(d, next),
                "decimal scan stopped before a character that continues the number", region);
  }
  if (d.suffix == '%' || d.suffix == '&') {
    fuzz::check(!d.point && !d.exponent, "integer suffix accepted after a point or an exponent",
                region);
    const double limit = d.suffix == '%' ? 32768.0 : 2147483648.0;
    fuzz::check(value >= -limit && value < limit, "integer suffix accepted out of its range",
                region);
  }
  // strtod reads the same digits; a mantissa without significant digits is 0 for both.
  const double expected = d.significant == 0 ? 0 : std::strtod(d.number.c_str(), nullptr);
  fuzz::check(std::fabs(expected) != HUGE_VAL, "scan returned where the value overflows", region);
  if (std::fabs(expected) < DBL_MIN && value != expected) {
    fuzz::check(value == 0, "tiny value neither 0 nor the denormal", region);
    return;
  }
  fuzz::check(value == expected, "decimal value differs from strtod", region);
}

// A hexadecimal or octal number as consumed: "&" [H|O] [sign] digits ["&" | suffix].
void check_radix(std::string_view region, double value) {
  std::size_t i = 1;  // after "&"
  int base = 8;
  if (i < region.size() && upper(region[i]) == 'H')
    base = 16, ++i;
  else if (i < region.size() && upper(region[i]) == 'O')
    ++i;
  bool minus = false;
  if (i < region.size() && (region[i] == '+' || region[i] == '-')) minus = region[i++] == '-';
  std::string digits;
  while (i < region.size()) {
    const char c = upper(region[i]);
    const bool ok = digit(c) ? c - '0' < base : base == 16 && c >= 'A' && c <= 'F';
    if (!ok) break;
    digits += c;
    ++i;
  }
  char suffix = i < region.size() ? region[i++] : 0;
  fuzz::check(i == region.size(), "radix scan consumed more than a number and its suffix", region);
  fuzz::check(suffix == 0 || std::string_view("%&!#").find(suffix) != std::string_view::npos,
              "radix scan consumed a character that is no suffix", region);
  fuzz::check(value == std::floor(value) && value >= -2147483648.0 && value < 2147483648.0,
              "radix value is not a 32-bit integer", region);
  const unsigned long long whole =
      digits.empty() ? 0 : std::strtoull(digits.c_str(), nullptr, base);
  if (digits.size() > 11 || whole > 0xFFFFFFFFull) return;  // an overflowing digit: value is free
  const std::uint32_t bits =
      minus ? 0u - static_cast<std::uint32_t>(whole) : static_cast<std::uint32_t>(whole);
  const double expected = bits <= 0xFFFF && suffix != '&' ? static_cast<std::int16_t>(bits)
                                                          : static_cast<std::int32_t>(bits);
  fuzz::check(value == expected, "radix value differs from strtoull", region);
}

void check_success(std::string_view text, std::size_t start, const rt::ScanResult& r) {
  const std::size_t from = std::min(std::max<std::size_t>(start, 1) - 1, text.size());
  fuzz::check(r.position >= from + 1 && r.position <= text.size() + 1, "position outside the text",
              text);
  fuzz::check(r.position <= from + kWindow + 1, "scan looked beyond 255 characters", text);
  fuzz::check(!(r.value == 0 && std::signbit(r.value)), "negative zero", text);
  fuzz::check(std::isfinite(r.value), "value not finite", text);
  const std::size_t next_index = r.position - 1;
  const char next = next_index < text.size() && next_index < from + kWindow ? text[next_index] : 0;
  fuzz::check(next == 0 || !blank(next), "blanks after the number were not skipped", text);
  const std::string_view region = trimmed(text.substr(from, next_index - from));
  if (!region.empty() && region.front() == '&') {
    check_radix(region, r.value);
  } else {
    check_decimal(region, next, r.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::RunContext context;  // each input runs as a run of its own
  fuzz::Input in(data, size);
  const std::size_t start = in.byte() % 8;  // 0 (taken as 1) up to a few characters in
  const std::string_view text = in.rest();

  const Scan d = scan(text, start, rt::Precision::double_precision);
  const Scan s = scan(text, start, rt::Precision::single);
  for (const Scan* x : {&d, &s})
    fuzz::check(x->error == 0 || x->error == 6 || x->error == 13, "error other than 6 and 13",
                text);
  if (d.error == 13 || s.error == 13)
    fuzz::check(d.error == s.error, "type mismatch in one precision only", text);
  if (d.error == 6) fuzz::check(s.error == 6, "double overflow but single fine", text);
  if (d.error == 0) {
    check_success(text, start, d.result);
    if (s.error == 0) {
      fuzz::check(s.result.position == d.result.position, "precisions stop at different places",
                  text);
      fuzz::check(s.result.value == static_cast<double>(static_cast<float>(d.result.value)),
                  "single value is not the double value rounded", text);
    } else {
      fuzz::check(s.error == 6 && std::isinf(static_cast<float>(d.result.value)),
                  "single scan failed on a value in single range", text);
    }
  }

  int value_error = 0;
  double value = 0;
  value_error = rt_test::error_of([&] { value = rt::text_value(text); });
  const Scan one = start <= 1 ? d : scan(text, 1, rt::Precision::double_precision);
  fuzz::check(value_error == one.error, "text_value fails differently from the scan", text);
  if (value_error == 0)
    fuzz::check(value == one.result.value, "text_value differs from the scan", text);
  return 0;
}
