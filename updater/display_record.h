// VELDOR.BBS, the usage screen: KORANTIX rewrites the date and three figures in it and leaves
// every other byte as it was.  Its layout is declared here once.
//
// The file is read and written as records of 80 bytes under file number 4, one screen line
// each (a line's CR LF ends its record).  Line 3 holds the date in 10 columns; lines 6, 7 and 8
// hold the figures for door entries, packet uploads and packet downloads in 6 columns each,
// the number text written from the column before its field (the sign position).
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/display_path.h"

namespace display_record {

inline constexpr std::string_view kFileName = display_path::kFileName;
inline constexpr std::int16_t kFileNumber = 4;
inline constexpr std::int16_t kLineLength = 80;

/// A field of the screen: the line (record) it stands in and its first column.
struct Field {
  std::int32_t line;
  std::int16_t column;
};

inline constexpr Field kDateField = {3, 44};
inline constexpr std::int16_t kDateWidth = 10;

inline constexpr Field kDoorEntriesField = {6, 49};
inline constexpr Field kPacketUploadsField = {7, 48};
inline constexpr Field kPacketDownloadsField = {8, 47};
inline constexpr std::int16_t kFigureWidth = 6;

/// The columns of a line that its fields may take: the line's CR LF ends every record.
inline constexpr std::int16_t kLastFieldColumn = kLineLength - 2;

static_assert(kDateField.column >= 1 && kDateField.column + kDateWidth - 1 <= kLastFieldColumn,
              "the date stands inside its line");
// A figure's number text is written from the column before its field (its sign position).
constexpr bool figure_fits(Field field) {
  return field.column - 1 >= 1 && field.column + kFigureWidth - 1 <= kLastFieldColumn;
}
static_assert(figure_fits(kDoorEntriesField) && figure_fits(kPacketUploadsField) &&
                  figure_fits(kPacketDownloadsField),
              "every figure stands inside its line");
static_assert(kDateField.line < kDoorEntriesField.line &&
                  kDoorEntriesField.line < kPacketUploadsField.line &&
                  kPacketUploadsField.line < kPacketDownloadsField.line,
              "the date and the figures stand on lines of their own, in the order of the receipt");

}  // namespace display_record
