// The receipt of an update: the four lines of the usage screen that an update changes (lines
// 3, 6, 7 and 8), as they were and as they will be, written and made durable just before the
// screen itself is changed.  Since the four lines change together or not at all, the screen
// compared with a receipt tells afterwards whether that update was made, was not made, or
// whether the screen was changed otherwise since (by hand, or by another board's update).
//
// The file is one record of kLength bytes: the tag "KORANTIX RECEIPT", the four old lines and
// the four new ones (80 bytes each, in the order 3, 6, 7, 8), and the 8 hexadecimal digits of
// the CRC-32 of all that came before (the checksum the rollback journals end with), so that a
// receipt torn by a power cut, cut short or written over in part is known for what it is and never
// taken for a whole one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korantix::receipt {

inline constexpr std::string_view kTag = "KORANTIX RECEIPT";
inline constexpr std::size_t kLineLength = 80;
inline constexpr std::size_t kLines = 4;
inline constexpr std::size_t kChecksumDigits = 8;
inline constexpr std::size_t kLength =
    kTag.size() + 2 * kLines * kLineLength + kChecksumDigits;  // 664

/// The screen's four lines, in the order 3, 6, 7, 8, each of kLineLength bytes.
using ScreenLines = std::array<std::string, kLines>;

struct Receipt {
  ScreenLines before;
  ScreenLines after;
};

/// The record of `r`, kLength bytes.
std::string encode(const Receipt& r);

/// The receipt in `record`, or nothing when it is not a whole one: shorter than kLength, another
/// tag, or a checksum that does not match.
std::optional<Receipt> decode(std::string_view record);

/// What the screen's lines say about the update a receipt describes.  A receipt whose update
/// changes nothing (no entry counted, the same date) reads as made.
enum class Outcome { made, not_made, neither };
Outcome compare(const Receipt& r, const ScreenLines& screen);

}  // namespace korantix::receipt
