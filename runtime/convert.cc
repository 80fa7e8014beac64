// Text and number conversions.  The number text rounds twice on purpose: first to 16 significant
// digits, correctly rounded, then to 7 digits half up on those 16 digits; that is the form the
// programs' figures have always been printed in, and it differs from a single rounding to 7
// digits (12345665 shows as 1.234567E+07, not 1.234566E+07).
#include "runtime/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/error.h"
#include "runtime/frame.h"
#include "runtime/single.h"

namespace rt {

namespace {

// ---- Number text -------------------------------------------------------------------------

constexpr int kShownDigits = 7;  // significant digits of a number text
constexpr int kWorkDigits = 16;  // digits of the first, correctly rounded step
constexpr int kFixedLimit = 7;   // digits allowed before and after the point in fixed form
constexpr std::size_t kMaxNumberText = 13;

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

// The magnitude of `x` (finite, not zero) with 16 significant digits, correctly rounded.
Digits work_digits(float x) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(static_cast<double>(x)),
                               std::chars_format::scientific, kWorkDigits - 1);
  // The form is "d.ddddddddddddddde+XX".
  Digits d{};
  d.digit[0] = buf[0];
  std::memcpy(d.digit + 1, buf + 2, kWorkDigits - 1);
  d.n = kWorkDigits;
  const char* exponent = buf + kWorkDigits + 2;  // after "e"
  int power = 0;
  std::from_chars(*exponent == '+' ? exponent + 1 : exponent, r.ptr, power);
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

// Writes the number text of `x` into `out` (room for kMaxNumberText) and returns its length.
std::size_t format_number(float x, char* out) {
  if (!std::isfinite(x)) raise_error(err::overflow);
  char* p = out;
  *p++ = x < 0 ? '-' : ' ';
  if (x == 0) {
    *p++ = '0';
    return static_cast<std::size_t>(p - out);
  }
  Digits d = work_digits(x);
  cut_to_shown_digits(d);
  const bool exponent_form = d.e < -kFixedLimit || d.n + d.e > kFixedLimit;
  p = exponent_form ? write_exponent(d, p) : write_fixed(d, p);
  return static_cast<std::size_t>(p - out);
}

// ---- Number scan -------------------------------------------------------------------------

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

// The kept digits scaled by their power of ten, correctly rounded to double precision.
ScannedValue decimal_value(const DecimalForm& f) {
  ScannedValue v;
  v.integral = !f.point && !f.exponent_letter;
  if (f.count == 0) return v;  // no digit or only zeros: 0, whatever sign or exponent
  const long power = f.shift + f.exponent;
  char buf[kKeptDigits + 16];
  char* p = std::copy_n(f.kept, f.count, buf);
  *p++ = 'e';
  p = std::to_chars(p, buf + sizeof buf, power).ptr;
  const auto r = std::from_chars(buf, p, v.value);
  if (r.ec == std::errc::result_out_of_range) {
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

// Takes a type suffix; raises 13 when "%" or "&" follows a number that is not such an integer.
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

Text number_text(float x) {
  char buf[kMaxNumberText];
  return Text(std::string_view(buf, format_number(x, buf)));
}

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

std::int16_t round_int16(double x) {
  // Beyond this any value is out of range; inside it the arithmetic below is exact.
  if (!(std::fabs(x) < 65536.0)) raise_error(err::overflow);
  double whole = std::floor(x);
  const double fraction = x - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  if (whole < -32768.0 || whole > 32767.0) raise_error(err::overflow);
  return static_cast<std::int16_t>(whole);
}

Text pack_int16(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  const char bytes[2] = {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
  return Text(std::string_view(bytes, 2));
}

std::int16_t unpack_int16(std::string_view text) {
  if (text.size() < 2) raise_error(err::illegal_function_call);
  const auto low = static_cast<unsigned char>(text[0]);
  const auto high = static_cast<unsigned char>(text[1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

std::int16_t find_text(std::string_view text, std::string_view pattern) noexcept {
  if (text.empty()) return 0;
  const std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<std::int16_t>(at + 1);
}

Text left_text(std::string_view text, std::int16_t count) {
  if (count < 0) raise_error(err::illegal_function_call);
  return Text(text.substr(0, static_cast<std::size_t>(count)));
}

Text right_text(std::string_view text, std::int16_t count) {
  if (count < 0) raise_error(err::illegal_function_call);
  const std::size_t n = std::min(static_cast<std::size_t>(count), text.size());
  return Text(text.substr(text.size() - n));
}

Text mid_text(std::string_view text, std::int16_t start, std::int16_t count) {
  if (count < 0 || start < 1) raise_error(err::illegal_function_call);
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return Text();
  return Text(text.substr(from, static_cast<std::size_t>(count)));
}

void overwrite_text(TextVar& target, std::int16_t start, std::int16_t count,
                    std::string_view source) {
  const std::span<char> bytes = target.mutable_bytes();
  if (start < 1 || count < 0 || static_cast<std::size_t>(start) > bytes.size()) {
    raise_error(err::illegal_function_call);
  }
  const auto from = static_cast<std::size_t>(start - 1);
  const std::size_t n =
      std::min({static_cast<std::size_t>(count), bytes.size() - from, source.size()});
  if (n > 0) std::memmove(bytes.data() + from, source.data(), n);  // the source may be the target
}

void left_justify(TextVar& target, std::string_view source) noexcept {
  const std::span<char> bytes = target.mutable_bytes();
  const std::size_t n = std::min(source.size(), bytes.size());
  if (n > 0) std::memmove(bytes.data(), source.data(), n);  // the source may be the target
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), ' ');
}

Text join_text(std::string_view first, std::string_view second) {
  if (first.size() + second.size() > kMaxTextLength) raise_error(err::illegal_function_call);
  std::string joined;
  joined.reserve(first.size() + second.size());
  joined.append(first).append(second);
  return Text(joined);
}

std::int16_t text_length(std::string_view text) noexcept {
  return static_cast<std::int16_t>(text.size());
}

void print_number(float x, bool end_line) {
  char buf[kMaxNumberText + 1];
  std::size_t length = format_number(x, buf);
  buf[length++] = ' ';
  const Text item(std::string_view(buf, length));
  print_text(item, end_line);
}

}  // namespace rt
