// The lines of an activity log as the scan meets them, one record at a time.  The board writes
// its log as text lines of any length, each ended by a line feed (a carriage return before it
// belongs to the line end); the bytes after the last line feed are the last line.  A line counts
// at most once for each total, however many records it spans and however often it holds the
// match text.  The memory kept is one record and the tail of the line that runs into it, so a
// line as long as the whole log costs no more than a short one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace korantix {

/// The three totals of a run, by index, each counted independently: door entries, packet
/// uploads and packet downloads.
inline constexpr std::size_t kDoorEntries = 0;
inline constexpr std::size_t kPacketUploads = 1;
inline constexpr std::size_t kPacketDownloads = 2;
inline constexpr std::size_t kTotals = 3;

/// The text a line holds to count towards each total, byte for byte and case-sensitive.
inline constexpr std::string_view kMatchTexts[] = {"(MAIL.BAT)", "upload succes",
                                                   "download succes"};
static_assert(std::size(kMatchTexts) == kTotals, "each total has its match text");
static_assert(kDoorEntries < kTotals && kPacketUploads < kTotals && kPacketDownloads < kTotals);

class LogLines {
 public:
  /// The longest record taken, and the longest match text looked for.
  static constexpr std::size_t kMaxRecord = 80;
  static constexpr std::size_t kMaxMatch = 15;

  /// Takes the next record of the log (at most `kMaxRecord` bytes: the bytes of the log in it,
  /// a last part record shorter).  A line that runs in from the record before keeps its tail in
  /// front of the record, so that a match text split between the two is found whole.
  void next_record(std::string_view bytes) noexcept;

  /// How many lines of the record just taken hold `match` (at most `kMaxMatch` bytes, without a
  /// line feed) and were not yet counted for total `total`; they are counted from now on.
  int new_lines_with(std::size_t total, std::string_view match) noexcept;

 private:
  // A match text split between two records has at most this many bytes in the first.
  static constexpr std::size_t kCarry = kMaxMatch - 1;

  // The tail of the line that ran in from the last record, then the record itself.
  char window_[kCarry + kMaxRecord] = {};
  std::size_t size_ = 0;
  // Where the first line feed of the record stands in the window, or npos.
  std::size_t first_line_end_ = std::string_view::npos;
  // Whether the line that runs on at the end of the window has been counted, for each total.
  bool counted_[kTotals] = {};
};

static_assert(std::ranges::all_of(kMatchTexts,
                                  [](std::string_view match) {
                                    return !match.empty() && match.size() <= LogLines::kMaxMatch &&
                                           match.find('\n') == std::string_view::npos;
                                  }),
              "every match text is one the scan can look for");

}  // namespace korantix
