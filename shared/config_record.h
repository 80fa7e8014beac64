// KORANTIX.CFG, the configuration record: PLOVANTE writes it and KORANTIX reads it, and the two
// programs meet through it alone.  Its layout is declared here once, beside the programs rather
// than in the run-time library, which knows nothing of either program.
//
// The file holds one record of the default record length under file number 1: the node count as
// a 2-byte integer, low byte first (pack_int16), then the display directory, padded with spaces
// to the end of the record.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/files/recfile.h"
#include "runtime/values/text_ops.h"

namespace config_record {

inline constexpr std::string_view kFileName = "KORANTIX.CFG";
inline constexpr std::int16_t kFileNumber = 1;
/// Asks for the default record length of 128 bytes when the file is opened.
inline constexpr std::int16_t kRecordLength = rt::kDefaultRecordLengthRequest;
inline constexpr std::int16_t kCountWidth = 2;
inline constexpr std::int16_t kDirectoryWidth = 126;

static_assert(kCountWidth + kDirectoryWidth == rt::kDefaultRecordLength,
              "the two fields fill the record");
static_assert(kCountWidth == rt::kPackedInt16Length, "the node count's field holds it packed");

}  // namespace config_record
