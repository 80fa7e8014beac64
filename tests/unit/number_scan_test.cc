// The number scan and the value of a text: blanks, signs, points and exponents of decimal
// numbers, the 18 digits they keep, hexadecimal and octal numbers with their 16- and 32-bit
// readings, the type suffixes, the range errors, the position after the number, and a sweep
// of long decimal texts against an independent correctly rounded conversion.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "runtime/base/error.h"
#include "runtime/values/number_scan.h"
#include "support/error_of.h"

namespace {

using rt::Precision;

using rt_test::error_of;
namespace err = rt::err;

struct ValueCase {
  const char* text;
  double value;
};

TEST(TextValue, Examples) {
  const ValueCase cases[] = {
      {" 42 ", 42},
      {"12abc", 12},
      {"12.5", 12.5},
      {"-3", -3},
      {"  -1.5E+2", -150},
      {"12 34", 1234},
      {"1,000", 1},
      {"", 0},
      {"abc", 0},
      {"      ", 0},
      {".5", 0.5},
      {"1e3", 1000},
      {"2D2", 200},
      {"7E", 7},
      {"&H1F", 31},
      {"&HFFFF", -1},
      {"&O17", 15},
      {"12%", 12},
      {"+8", 8},
      {"1 . 5 e 1", 15},
      {"\t\n9", 9},
      {"4\r2", 42},
      {"1.2.3", 1.2},
      {"5-3", 5},
      {"1E-2", 0.01},
      {"2d-1", 0.2},
      {"1E+", 1},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"&h1f", 31},
      {"&o17", 15},
      {"&17", 15},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&HFFFF&", 65535},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H-1", -1},
      {"&H-FFFF", -65535},
      {"&H-8000", -32768},
      {"&O37777777777", -1},
      {"&H", 0},
      {"&", 0},
      {"&HG", 0},
      {"&O8", 0},
      {"&H 1F", 0},
      {"&O177777", -1},  // octal has the 16-bit reading too
      {"&O177777&", 65535},
      {"&-7", -7},  // "&" and a sign: an octal number that begins with the sign
      {"- 5", -5},
      {"1\t2", 12},
      {"1\n2", 12},
      {"1E - 2", 0.01},
      {"0.000E999", 0},  // only zeros: no overflow
      {"1.7976931348623157E308", 1.7976931348623157e308},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rt::text_value(c.text), c.value);
  }
}

// A number without mantissa digits, or with only zeros, is 0 and never negative zero; so is a
// value too small for the target.
TEST(TextValue, NeverNegativeZero) {
  for (const char* text : {"-0", "-0.000", "-0E5", "-", "-.E-3", "-1E-999", "-&H0", "&H-0"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(rt::text_value(text), 0.0);
    EXPECT_FALSE(std::signbit(rt::text_value(text)));
    EXPECT_FALSE(std::signbit(rt::scan_number(text, 1, Precision::single).value));
  }
  EXPECT_FALSE(std::signbit(rt::scan_number("-1E-50", 1, Precision::single).value));
}

struct ErrorCase {
  const char* text;
  Precision target;
  int error;
};

TEST(ScanNumber, Errors) {
  const ErrorCase cases[] = {
      {"1.5%", Precision::double_precision, err::type_mismatch},
      {"40000%", Precision::double_precision, err::type_mismatch},
      {"32768%", Precision::double_precision, err::type_mismatch},
      {"-32769%", Precision::double_precision, err::type_mismatch},
      {"1E2%", Precision::double_precision,
       err::type_mismatch},  // an exponent, although the value is whole
      {"12.%", Precision::double_precision, err::type_mismatch},
      {"1E999%", Precision::double_precision,
       err::type_mismatch},  // the suffix is examined before the range
      {"2147483648&", Precision::double_precision, err::type_mismatch},
      {"-2147483649&", Precision::double_precision, err::type_mismatch},
      {"1E2&", Precision::double_precision, err::type_mismatch},
      {"1.0&", Precision::double_precision, err::type_mismatch},
      {"&H10000%", Precision::double_precision, err::type_mismatch},
      {"1E999", Precision::double_precision, err::overflow},
      {"-1E999", Precision::double_precision, err::overflow},
      {"1.8E308", Precision::double_precision, err::overflow},
      {"1.7976931348623159E308", Precision::double_precision,
       err::overflow},  // past halfway above the largest
      {"1E99999999999999999999", Precision::double_precision, err::overflow},
      {"1E39", Precision::single, err::overflow},
      {"-1E39", Precision::single, err::overflow},
      {"3.40282357E38", Precision::single,
       err::overflow},  // above halfway to the next power of two
      // Exactly halfway between the largest single and 2^128 once read to double precision:
      // ties to even goes to 2^128, beyond the range.
      {"3.40282356779733661E38", Precision::single, 6},
      {"-3.40282356779733661E38", Precision::single, 6},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of([&] { rt::scan_number(c.text, 1, c.target); }), c.error);
  }
  EXPECT_EQ(error_of([] { rt::text_value("1E999"); }), err::overflow);
  EXPECT_EQ(error_of([] { rt::text_value("1.5%"); }), err::type_mismatch);
}

struct ScanCase {
  const char* what;
  std::string text;
  std::size_t start;
  Precision target;
  double value;
  std::size_t position;
};

TEST(ScanNumber, ValueAndPosition) {
  const auto dbl = Precision::double_precision;
  const auto sgl = Precision::single;
  const ScanCase cases[] = {
      {"blanks after the number", " 42 ", 1, dbl, 42, 5},
      {"a letter ends it", "12abc", 1, dbl, 12, 3},
      {"a comma ends it", "1,000", 1, dbl, 1, 2},
      {"a sign without letter ends it", "5-", 1, dbl, 5, 2},
      {"a second point ends it", "1.2.3", 1, dbl, 1.2, 4},
      {"the letter without digits is taken", "7E", 1, dbl, 7, 3},
      {"and its sign", "7E+X", 1, dbl, 7, 4},
      {"only a sign", "-", 1, dbl, 0, 2},
      {"only an exponent", "E5", 1, dbl, 0, 3},
      {"from a later start", "xx 42 y", 3, dbl, 42, 7},
      {"start at the end", "abc", 4, dbl, 0, 4},
      {"nothing but text", "abc", 1, dbl, 0, 1},
      {"empty", "", 1, dbl, 0, 1},
      {"suffix taken", "12%", 1, dbl, 12, 4},
      {"suffix after blanks", "12 % X", 1, dbl, 12, 6},
      {"one suffix only", "12%%", 1, dbl, 12, 4},
      {"single suffix", "1.5!", 1, dbl, 1.5, 5},
      {"double suffix", "1.5# ", 1, dbl, 1.5, 6},
      {"16-bit range", "-32768%", 1, dbl, -32768, 8},
      {"32-bit suffix", "40000&", 1, dbl, 40000, 7},
      {"32-bit range", "-2147483648&", 1, dbl, -2147483648.0, 13},
      {"hex suffix at once", "&H1F%", 1, dbl, 31, 6},
      {"hex suffix not after a blank", "&H1F %", 1, dbl, 31, 6},
      {"hex 32 bits with %", "&HFFFFFFFF%", 1, dbl, -1, 12},
      {"a carriage return ends a hex number", "&H1F\r", 1, dbl, 31, 5},
      {"but is ignored in a decimal one", "31\r", 1, dbl, 31, 4},
      {"blank inside hex ends it", "&H 1F", 1, dbl, 0, 4},
      {"not an octal digit", "&O8", 1, dbl, 0, 3},
      {"&X is octal without digits", "&X", 1, dbl, 0, 2},
      {"the digit past 32 bits is taken and ends the number", "&H123456789", 1, dbl, 0x12345678,
       12},
      {"the digits after it are left", "&H1234567890", 1, dbl, 0x12345678, 12},
      {"octal past 32 bits", "&O40000000000", 1, dbl, 0x20000000, 14},
      {"leading zeros never overflow", "&H0000000000FF", 1, dbl, 255, 15},
      {"hex in single precision", "&H7FFFFFFF&", 1, sgl, 2147483648.0, 12},
      {"single rounding", "0.1", 1, sgl, static_cast<double>(0.1f), 4},
      {"largest single", "3.4028235E38", 1, sgl, static_cast<double>(FLT_MAX), 13},
      {"below halfway stays the largest", "3.4028235677973E38", 1, sgl,
       static_cast<double>(FLT_MAX), 19},
      {"and so for negative numbers", "-3.4028235677973E38", 1, sgl, -static_cast<double>(FLT_MAX),
       20},
      {"blank after a hex digit ends it", "&H1 F", 1, dbl, 1, 5},
      {"octal without a letter", "&777 ", 1, dbl, 511, 6},
      {"single denormal", "1E-45", 1, sgl, static_cast<double>(FLT_TRUE_MIN), 6},
      {"single underflow", "1E-50", 1, sgl, 0, 6},
      {"double denormal", "4.9E-324", 1, dbl, 4.9406564584124654e-324, 9},
      {"double underflow", "2E-324", 1, dbl, 0, 7},
      {"huge exponent of a zero", "0E99999999999", 1, dbl, 0, 14},
      {"huge negative exponent", "1E-99999999999", 1, dbl, 0, 15},
      {"exponent letter D", "1D308", 1, dbl, 1e308, 6},
      {"the 19th digit is dropped without rounding", "18014398509481986.01", 1, dbl,
       18014398509481984.0, 21},
      {"dropped digits move the point", "1234567890123456789012", 1, dbl, 1.23456789012345678e21,
       23},
      {"leading zeros are not significant", "0.000000000000000000001234567890123456789", 1, dbl,
       1.23456789012345678e-21, 42},
      {"the scan examines 255 characters", std::string(254, ' ') + "12", 1, dbl, 1, 256},
      {"nothing but blanks in them", std::string(255, ' ') + "5", 1, dbl, 0, 256},
      {"counted from the start", "ab" + std::string(254, ' ') + "12", 3, dbl, 1, 258},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const rt::ScanResult r = rt::scan_number(c.text, c.start, c.target);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.position, c.position);
  }
}

// ---- Sweep of long decimal texts -----------------------------------------------------------

// The text with every significant digit after the 18th turned into 0: what the scan must read.
std::string first_18_digits(const std::string& text) {
  std::string kept = text;
  int significant = 0;
  for (char& c : kept) {
    if (c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (significant > 0 || c != '0') ++significant;
    if (significant > 18) c = '0';
  }
  return kept;
}

// A random decimal number: `plain` in its plain form, `written` as it may also be written, with
// blanks anywhere in and after it and any case and letter for the exponent.
struct DecimalText {
  std::string written;
  std::string plain;
};

std::string random_plain_decimal(std::mt19937& random) {
  std::string text = random() % 2 ? "-" : "";
  const int digits = 1 + static_cast<int>(random() % 30);
  const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
  const int zeros = static_cast<int>(random() % 4);  // leading zeros, not significant
  text.append(static_cast<std::size_t>(zeros), '0');
  for (int i = 0; i < digits; ++i) {
    if (i == point) text += '.';
    text += static_cast<char>('0' + random() % 10);
  }
  const int exponent = static_cast<int>(random() % 700) - 350;
  return text + "E" + std::to_string(exponent);
}

DecimalText random_decimal(std::mt19937& random) {
  DecimalText d{"", random_plain_decimal(random)};
  const char blanks[] = {' ', '\t', '\n', '\r'};
  for (char c : d.plain) {
    while (random() % 8 == 0) d.written += blanks[random() % 4];
    d.written += c == 'E' ? "EeDd"[random() % 4] : c;
  }
  while (random() % 4 == 0) d.written += blanks[random() % 4];
  return d;
}

// A value read, or the error raised instead (then the value is 0).
struct Reading {
  double value = 0;
  int error = 0;
  bool operator==(const Reading& o) const {
    return value == o.value && std::signbit(value) == std::signbit(o.value) && error == o.error;
  }
};

Reading scan_whole(const std::string& text, Precision target) {
  try {
    const rt::ScanResult r = rt::scan_number(text, 1, target);
    EXPECT_EQ(r.position, text.size() + 1) << text;
    return Reading{r.value, 0};
  } catch (const rt::RunTimeError& e) {
    return Reading{0, e.number};
  }
}

// What a correctly rounded conversion of `kept` gives, without negative zero.
Reading expected_reading(const std::string& kept, Precision target) {
  double value = std::strtod(kept.c_str(), nullptr);
  if (target == Precision::single) value = static_cast<float>(value);
  if (std::isinf(value)) return Reading{0, 6};
  return Reading{value == 0 ? 0.0 : value, 0};
}

TEST(ScanNumber, SweepEqualsTheCorrectlyRoundedFirst18Digits) {
  std::mt19937 random(1994);
  int failures = 0;
  for (int i = 0; i < 100000 && failures < 20; ++i) {
    const DecimalText number = random_decimal(random);
    const std::string& text = number.written;
    const std::string kept = first_18_digits(number.plain);
    for (Precision target : {Precision::double_precision, Precision::single}) {
      const Reading got = scan_whole(text, target);
      const Reading expected = expected_reading(kept, target);
      if (!(got == expected)) {
        ADD_FAILURE() << text << (target == Precision::single ? " (single)" : "") << " read as "
                      << got.value << " error " << got.error << "; expected " << expected.value
                      << " error " << expected.error << " from " << kept;
        ++failures;
      }
    }
  }
}

}  // namespace
