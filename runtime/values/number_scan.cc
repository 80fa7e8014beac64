// The number scan: one number read from a text, decimal with its 18-digit rule, or
// hexadecimal and octal after "&", with the type suffixes checked.
#include "runtime/values/number_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/values/single.h"

namespace rt {

namespace {

constexpr std::size_t kScanWindow = 255;  // characters a scan examines at most
constexpr int kKeptDigits = 18;           // significant digits of a decimal mantissa used
constexpr long kExponentCap = 100000;     // a written exponent beyond this changes nothing

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Inside a decimal number a carriage return is ignored as well.
bool is_decimal_blank(char c) { return is_blank(c) || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters a scan may examine and the index of the next one.
class ScanCursor {
 public:
  explicit ScanCursor(std::string_view window) : window_(window) {}
  bool at_end() const { return index_ >= window_.size(); }
  // The next character, or 0 at the end (0 continues no number).
  char peek() const { return at_end() ? '\0' : window_[index_]; }
  void advance() { ++index_; }
  bool take(char c) {
    if (at_end() || window_[index_] != c) return false;
    ++index_;
    return true;
  }
  void skip(bool (*blank)(char)) {
    while (!at_end() && blank(window_[index_])) ++index_;
  }
  std::size_t index() const { return index_; }

 private:
  std::string_view window_;
  std::size_t index_ = 0;
};

// What a number looked like as written: what the "%" and "&" suffixes demand of it.
struct ScannedValue {
  double value = 0;
  bool overflow = false;  // a decimal value beyond the double-precision range
  bool integral = true;   // written without "." or exponent
};

// The written mantissa and exponent of a decimal number.
struct DecimalForm {
  char kept[kKeptDigits];
  int count = 0;  // significant digits kept
  int shift = 0;  // power of ten of the last kept digit, from the point and dropped digits
  bool negative = false;
  bool point = false;
  bool exponent_letter = false;
  long exponent = 0;
};

void read_mantissa_digit(DecimalForm& f, char c) {
  if (f.count == 0 && c == '0') {
    if (f.point) --f.shift;  // a zero before the first significant digit
  } else if (f.count < kKeptDigits) {
    f.kept[f.count++] = c;
    if (f.point) --f.shift;
  } else if (!f.point) {
    ++f.shift;  // a dropped digit still moves the point
  }
}

void read_exponent(ScanCursor& in, DecimalForm& f) {
  f.exponent_letter = true;
  in.skip(is_decimal_blank);
  bool minus = false;
  if (in.peek() == '+' || in.peek() == '-') {
    minus = in.peek() == '-';
    in.advance();
  }
  for (;; in.advance()) {
    in.skip(is_decimal_blank);
    if (!is_digit(in.peek())) break;
    f.exponent = std::min(f.exponent * 10 + (in.peek() - '0'), kExponentCap);
  }
  if (minus) f.exponent = -f.exponent;
}

DecimalForm read_decimal(ScanCursor& in) {
  DecimalForm f;
  in.skip(is_decimal_blank);
  if (in.peek() == '+' || in.peek() == '-') {
    f.negative = in.peek() == '-';
    in.advance();
  }
  for (;; in.advance()) {
    in.skip(is_decimal_blank);
    const char c = in.peek();
    if (is_digit(c)) {
      read_mantissa_digit(f, c);
    } else if (c == '.' && !f.point) {
      f.point = true;
    } else if (ascii_upper(c) == 'E' || ascii_upper(c) == 'D') {
      in.advance();
      read_exponent(in, f);
      break;
    } else {
      break;
    }
  }
  in.skip(is_decimal_blank);
  return f;
}

// The kept digits scaled by their power of ten, correctly rounded to double precision.  The C
// library's own conversion (correctly rounded; the programs never change the locale, and the
// text holds no decimal point) rather than the C++ library's floating-point one, which would
// bring the maths library into every run.  Out of range: a result that became infinite, or 0
// from digits that are not all zeros.
ScannedValue decimal_value(const DecimalForm& f) {
  ScannedValue v;
  v.integral = !f.point && !f.exponent_letter;
  if (f.count == 0) return v;  // no digit or only zeros: 0, whatever sign or exponent
  const long power = f.shift + f.exponent;
  char buf[kKeptDigits + 16];
  char* p = std::copy_n(f.kept, f.count, buf);
  *p++ = 'e';
  p = std::to_chars(p, buf + sizeof buf - 1, power).ptr;
  *p = '\0';
  v.value = std::strtod(buf, nullptr);
  if (std::isinf(v.value) || v.value == 0) {
    // The value lies between 10^(count + power - 1) and 10^(count + power).
    v.overflow = f.count + power > 0;
    v.value = 0;
  }
  if (f.negative) v.value = -v.value;
  return v;
}

// The unsigned digits of a hexadecimal or octal number, up to 32 bits.  A digit that would
// carry the number past 32 bits is taken but adds nothing, and ends the number.
std::uint32_t read_radix_digits(ScanCursor& in, unsigned base) {
  std::uint32_t number = 0;
  for (;; in.advance()) {
    const char c = ascii_upper(in.peek());
    unsigned digit;
    if (is_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    if (number > (UINT32_MAX - digit) / base) {
      in.advance();
      break;
    }
    number = number * base + digit;
  }
  return number;
}

// A number after its "&": "&H" hexadecimal, "&O" or "&" with anything else octal.  Reads the
// value as a signed 16-bit integer when it fits in 16 bits, unless the suffix "&" follows.
ScannedValue read_radix(ScanCursor& in) {
  unsigned base = 8;
  if (ascii_upper(in.peek()) == 'H') {
    base = 16;
    in.advance();
  } else if (ascii_upper(in.peek()) == 'O') {
    in.advance();
  }
  bool minus = false;
  if (in.peek() == '+' || in.peek() == '-') {
    minus = in.peek() == '-';
    in.advance();
  }
  const std::uint32_t digits = read_radix_digits(in, base);
  const std::uint32_t bits = minus ? 0u - digits : digits;
  ScannedValue v;
  if (bits <= 0xFFFF && in.peek() != '&') {
    v.value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  } else {
    v.value = static_cast<std::int32_t>(bits);
  }
  return v;
}

// Takes a type suffix; raises `type_mismatch` when "%" or "&" follows a number that is not such an
// integer.
void take_suffix(ScanCursor& in, const ScannedValue& v) {
  const char c = in.peek();
  if (c == '%' || c == '&') {
    const double low = c == '%' ? -32768.0 : -2147483648.0;
    const double high = c == '%' ? 32767.0 : 2147483647.0;
    if (!v.integral || v.overflow || v.value < low || v.value > high) {
      raise_error(err::type_mismatch);
    }
    in.advance();
  } else if (c == '!' || c == '#') {
    in.advance();
  }
}

}  // namespace

ScanResult scan_number(std::string_view text, std::size_t start, Precision target) {
  const std::size_t from = std::min(std::max<std::size_t>(start, 1) - 1, text.size());
  ScanCursor in(text.substr(from, kScanWindow));
  in.skip(is_blank);
  ScannedValue v;
  if (in.take('&')) {
    v = read_radix(in);
  } else {
    v = decimal_value(read_decimal(in));
  }
  take_suffix(in, v);
  if (v.overflow) raise_error(err::overflow);
  double value = v.value;
  if (target == Precision::single) value = to_single(value);
  if (value == 0) value = 0;  // never negative zero
  in.skip(is_blank);
  return ScanResult{value, from + in.index() + 1};
}

double text_value(std::string_view text) {
  return scan_number(text, 1, Precision::double_precision).value;
}

}  // namespace rt
