// Taking the answer out of a finished input line: one number, or one text, and nothing else.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/values/text.h"

namespace rt {

/// The number that `line` holds: read by the number scan with single precision as the target
/// (leading, inner and trailing spaces as the scan takes them; an empty line gives 0), which
/// must then be at the end of the line.  Empty when anything else follows the number.
/// Raises `overflow` (beyond the single-precision range) and `type_mismatch` (a "%" or "&" suffix
/// that does not fit).
std::optional<float> number_answer(std::string_view line);

/// The text that `line` holds, after leading spaces: the characters between a double quote
/// and the next one (or the end of the line), followed only by spaces; or, without the opening
/// quote, the characters up to the end of the line without trailing spaces.  Empty when
/// something follows the closing quote, or when an unquoted text holds a comma.  Raises
/// `out_of_string_space`.
std::optional<Text> text_answer(std::string_view line);

}  // namespace rt
