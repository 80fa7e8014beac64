// The number scan: reading a number back from a text, as console input and the value of a text
// do.  Decimal numbers keep 18 significant digits; "&H" and "&O" numbers are 32-bit.
#pragma once

#include <cstddef>
#include <string_view>

namespace rt {

enum class Precision { single, double_precision };

struct ScanResult {
  double value;          // with Precision::single already rounded to single precision
  std::size_t position;  // 1-based position after the number and its trailing blanks
};

/// Reads one number from `text` starting at the 1-based `start`, examining at most 255
/// characters; the position returned is `text.size() + 1` when the scan reached the end.
/// Decimal numbers use their first 18 significant digits, correctly rounded to double.
/// Hexadecimal and octal numbers are 32-bit: a digit that would carry past 32 bits is taken,
/// adds nothing to the value, and ends the number.  Never gives negative zero.
/// Raises `overflow` (beyond the double range, or the single range for `Precision::single`) and
/// `type_mismatch` (a "%" or "&" suffix after a number that is not an integer of that width).
ScanResult scan_number(std::string_view text, std::size_t start, Precision target);

/// The value of a text: the number at its start (0 when there is none), double precision.
/// Raises `overflow`, `type_mismatch`.
double text_value(std::string_view text);

}  // namespace rt
