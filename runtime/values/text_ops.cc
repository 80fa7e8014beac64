// Text operations and the 16-bit integers they count with: rounding to them and their 2-byte
// packed form, search, slices, joining, measuring, and the in-place stores into text variables.
#include "runtime/values/text_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/base/error.h"

namespace rt {

std::int16_t round_int16(double x) {
  // Beyond this any value is out of range; inside it the arithmetic below is exact.
  if (!(std::fabs(x) < 65536.0)) raise_error(err::overflow);
  // The floor of x, from its truncation, which is exact in that range.
  double whole = static_cast<double>(static_cast<long>(x));
  if (whole > x) whole -= 1;
  const double fraction = x - whole;
  const bool odd = static_cast<long>(whole) % 2 != 0;  // exact: |whole| is below 65536
  if (fraction > 0.5 || (fraction == 0.5 && odd)) whole += 1;
  if (whole < -32768.0 || whole > 32767.0) raise_error(err::overflow);
  return static_cast<std::int16_t>(whole);
}

Text pack_int16(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  const char bytes[kPackedInt16Length] = {static_cast<char>(bits & 0xFF),
                                          static_cast<char>(bits >> 8)};
  return Text(std::string_view(bytes, kPackedInt16Length));
}

std::int16_t unpack_int16(std::string_view text) {
  if (text.size() < kPackedInt16Length) raise_error(err::illegal_function_call);
  const auto low = static_cast<unsigned char>(text[0]);
  const auto high = static_cast<unsigned char>(text[1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

std::int16_t find_text(std::string_view text, std::string_view pattern) noexcept {
  // Without this an empty pattern would be found at offset 0 and give 1.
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
  // A count above the size would make the subtraction below wrap around.
  const std::size_t n = std::min(static_cast<std::size_t>(count), text.size());
  return Text(text.substr(text.size() - n));
}

Text mid_text(std::string_view text, std::int16_t start, std::int16_t count) {
  if (count < 0 || start < 1) raise_error(err::illegal_function_call);
  const auto from = static_cast<std::size_t>(start - 1);
  // substr throws for an offset beyond the size, so a start past the end gives an empty text here.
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
  // With a target of 5 bytes, start 4, count 10 and a source of 3, the smallest of 10, 2 and 3
  // lets 2 bytes change.
  const std::size_t n =
      std::min({static_cast<std::size_t>(count), bytes.size() - from, source.size()});
  if (n > 0) std::memmove(bytes.data() + from, source.data(), n);  // the source may be the target
}

void left_justify(TextVar& target, std::string_view source) noexcept {
  const std::span<char> bytes = target.mutable_bytes();
  const std::size_t n = std::min(source.size(), bytes.size());
  if (n > 0) std::memmove(bytes.data(), source.data(), n);  // the source may be the target
  // Padding comes after the move, since blanks written first could destroy a source that lies in
  // the target.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), ' ');
}

Text join_text(std::string_view first, std::string_view second) {
  if (first.size() + second.size() > kMaxTextLength) raise_error(err::illegal_function_call);
  return Text(first, second);
}

std::int16_t text_length(std::string_view text) noexcept {
  // The cast keeps lengths up to 32767, the limit join_text enforces.
  return static_cast<std::int16_t>(text.size());
}

}  // namespace rt
