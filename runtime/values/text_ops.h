// Text operations and the 16-bit integers they count with: rounding a number to one, its 2-byte
// packed form, search, slices, joining, measuring, and in-place stores into text variables.
// Positions count from 1; counts and positions are 16-bit integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/values/text.h"

namespace rt {

/// Rounds the exact value to the nearest integer, halfway to even.  Raises `overflow` outside
/// -32768..32767.
std::int16_t round_int16(double x);

/// The length of a packed 16-bit integer, the field a record gives one.
inline constexpr std::size_t kPackedInt16Length = 2;

/// The 2-byte text of a 16-bit integer, low byte first.  Raises `out_of_string_space`.
Text pack_int16(std::int16_t value);
/// The 16-bit integer in the first 2 bytes of `text`.  Raises `illegal_function_call` for a text
/// shorter than 2.
std::int16_t unpack_int16(std::string_view text);

/// 1-based position of the first occurrence of `pattern` in `text`, 0 when none (and for an
/// empty text); an empty pattern in a non-empty text gives 1.  Copies nothing.
std::int16_t find_text(std::string_view text, std::string_view pattern) noexcept;

/// Slices.  Raise `illegal_function_call` for a negative count (and a start below 1 for
/// `mid_text`), `out_of_string_space`.
Text left_text(std::string_view text, std::int16_t count);
Text right_text(std::string_view text, std::int16_t count);
Text mid_text(std::string_view text, std::int16_t start, std::int16_t count);

/// Replaces up to `count` characters of `target` from `start` with the start of `source`; the
/// target's length never changes.  For a field variable the record buffer changes.  Raises
/// `illegal_function_call` (start below 1 or beyond the target, negative count) and changes nothing
/// then.
void overwrite_text(TextVar& target, std::int16_t start, std::int16_t count,
                    std::string_view source);

/// Copies `source` to the start of `target`, cut or padded with spaces to its length.
void left_justify(TextVar& target, std::string_view source) noexcept;

/// `first` followed by `second`.  Raises `illegal_function_call` above 32767 characters,
/// `out_of_string_space`.
Text join_text(std::string_view first, std::string_view second);

/// The number of characters of `text`.
std::int16_t text_length(std::string_view text) noexcept;

}  // namespace rt
