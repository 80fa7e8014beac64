// The receipt of an update: the four lines of the usage screen that an update changes (lines
// 3, 6, 7 and 8), as they were and as they will be, written and made durable just before the
// screen itself is changed.  Since the four lines change together or not at all, the screen
// compared with a receipt tells afterwards whether that update was made, was not made, or
// whether the screen was changed otherwise since (by hand, or by another board's update).
//
// The file holds the tag "KORANTIX RECEIPT", the four old lines and the four new ones (80 bytes
// each, in the order 3, 6, 7, 8), then the night it belongs to in lines of text ("batch ID",
// "local DATE TIME", "utc TIME", and one "node N DOOR UP DOWN" per node counted), and last the 8
// hexadecimal digits of the CRC-32 of all that came before (the checksum the rollback journals end
// with), so that a receipt torn by a power cut, cut short or written over in part is known for
// what it is and never taken for a whole one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korantix::receipt {

inline constexpr std::string_view kTag = "KORANTIX RECEIPT";
inline constexpr std::size_t kLineLength = 80;
inline constexpr std::size_t kLines = 4;
inline constexpr std::size_t kChecksumDigits = 8;
/// The length of the lines' part with its tag; the whole receipt is longer.
inline constexpr std::size_t kLinesLength = kTag.size() + 2 * kLines * kLineLength;  // 656
/// The most bytes a receipt can have: its lines, 255 nodes of figures and the night's identity.
inline constexpr std::size_t kMaxLength = kLinesLength + 256 * 64 + 256 + kChecksumDigits;

/// The screen's four lines, in the order 3, 6, 7, 8, each of kLineLength bytes.
using ScreenLines = std::array<std::string, kLines>;

/// The entries of one node's log that an update counted.
struct NodeCount {
  int node = 0;
  std::int64_t door_entries = 0, uploads = 0, downloads = 0;
  bool operator==(const NodeCount&) const = default;
};

struct Receipt {
  ScreenLines before;
  ScreenLines after;
  /// The night the update belongs to: an identity unique per night, its local date and time as
  /// the screen shows the date ("MM-DD-YYYY HH:MM:SS"), and its time in UTC; empty for an
  /// update of its own.
  std::string batch, local_time, utc;
  std::vector<NodeCount> nodes;
};

/// The record of `r`, kLength bytes.
std::string encode(const Receipt& r);

/// The receipt in `record`, or nothing when it is not a whole one: too short, another tag, a
/// checksum that does not match, or a night's line that cannot be read (a figure in another
/// form than the encoder's, a node out of the rising order).  A receipt of the night's layout
/// that it reads, `encode` writes back byte for byte.
std::optional<Receipt> decode(std::string_view record);

/// What the screen's lines say about the update a receipt describes.  A receipt whose update
/// changes nothing (no entry counted, the same date) reads as made.  `mixed`: every line is
/// either its old or its new one, some of each, as a power cut between the screen's writes
/// leaves them when the journal that would have put them back is gone.
enum class Outcome { made, not_made, mixed, neither };
Outcome compare(const Receipt& r, const ScreenLines& screen);

}  // namespace korantix::receipt
