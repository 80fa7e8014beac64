// The number text of a single-precision number: a sign position and at most 7 significant
// digits, in fixed or exponent form, as the programs print and join their figures.
#pragma once

#include <cstddef>

#include "runtime/values/text.h"

namespace rt {

/// The longest number text: sign, 7 digits, point and a 4-character exponent ("-1.234567E+07").
inline constexpr std::size_t kMaxNumberText = 13;

/// The number text of `x`: a sign position (" " or "-") and at most 7 significant digits, in
/// fixed or exponent form; 2 to 13 characters.  Raises `out_of_string_space`, and `overflow` for an
/// infinity or a NaN (which no number of the programs ever is: they raise `overflow` before).
Text number_text(float x);

/// Writes the number text of `x` into `out`, which has room for `kMaxNumberText` characters,
/// and returns its length; nothing is charged to the text store.  Raises `overflow` as
/// `number_text`.
std::size_t write_number_text(float x, char* out);

}  // namespace rt
