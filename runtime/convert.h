// Text and number conversions: the number text of a single-precision number and the number scan
// that reads one back, rounding to 16-bit integers and packing them, and the text operations
// the programs apply: search, slices, joining, measuring, and in-place stores into text
// variables.  Positions count from 1; counts and positions are 16-bit integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/text.h"

namespace rt {

/// The number text of `x`: a sign position (" " or "-") and at most 7 significant digits, in
/// fixed or exponent form; 2 to 13 characters.  Raises 14, and 6 for an infinity or a NaN
/// (which no number of the programs ever is: they overflow with 6 before).
Text number_text(float x);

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
/// Raises 6 (beyond the double range, or the single range for `Precision::single`) and 13
/// (a "%" or "&" suffix after a number that is not an integer of that width).
ScanResult scan_number(std::string_view text, std::size_t start, Precision target);

/// The value of a text: the number at its start (0 when there is none), double precision.
/// Raises 6, 13.
double text_value(std::string_view text);

/// Rounds the exact value to the nearest integer, halfway to even.  Raises 6 outside
/// -32768..32767.
std::int16_t round_int16(double x);

/// The 2-byte text of a 16-bit integer, low byte first.  Raises 14.
Text pack_int16(std::int16_t value);
/// The 16-bit integer in the first 2 bytes of `text`.  Raises 5 for a text shorter than 2.
std::int16_t unpack_int16(std::string_view text);

/// 1-based position of the first occurrence of `pattern` in `text`, 0 when none (and for an
/// empty text); an empty pattern in a non-empty text gives 1.  Copies nothing.
std::int16_t find_text(std::string_view text, std::string_view pattern) noexcept;

/// Slices.  Raise 5 for a negative count (and a start below 1 for `mid_text`), 14.
Text left_text(std::string_view text, std::int16_t count);
Text right_text(std::string_view text, std::int16_t count);
Text mid_text(std::string_view text, std::int16_t start, std::int16_t count);

/// Replaces up to `count` characters of `target` from `start` with the start of `source`; the
/// target's length never changes.  For a field variable the record buffer changes.  Raises 5
/// (start below 1 or beyond the target, negative count) and changes nothing then.
void overwrite_text(TextVar& target, std::int16_t start, std::int16_t count, std::string_view source);

/// Copies `source` to the start of `target`, cut or padded with spaces to its length.
void left_justify(TextVar& target, std::string_view source) noexcept;

/// `first` followed by `second`.  Raises 5 above 32767 characters, 14.
Text join_text(std::string_view first, std::string_view second);

/// The number of characters of `text`.
std::int16_t text_length(std::string_view text) noexcept;

/// Prints the number text of `x` and one space as one item under the fit rule, then a line end
/// when `end_line`.  Raises 14, and 6 as `number_text`.
void print_number(float x, bool end_line);

}  // namespace rt
