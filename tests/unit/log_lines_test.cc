// The lines of an activity log as the scan counts them, fed as the scan feeds them: 80-byte
// records, the last one a part record, and the three match texts asked after every record.
#include "updater/log_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "support/case_names.h"

namespace {

using test_support::PrintTo;

// The three totals of a log, in the order of the scan's lines 61, 62 and 63.
using Totals = std::array<int, 3>;
constexpr std::array<std::string_view, 3> kMatches = {"(MAIL.BAT)", "upload succes",
                                                      "download succes"};

Totals scan(std::string_view log) {
  korantix::LogLines lines;
  Totals totals{};
  for (std::size_t at = 0; at < log.size(); at += korantix::LogLines::kMaxRecord) {
    lines.next_record(log.substr(at, korantix::LogLines::kMaxRecord));
    for (std::size_t total = 0; total < totals.size(); ++total)
      totals[total] += lines.new_lines_with(total, kMatches[total]);
  }
  return totals;
}

std::string x(std::size_t n) { return std::string(n, 'x'); }

struct LogCase {
  const char* name;
  std::string log;
  Totals totals;  // door entries, packet uploads, packet downloads
};

// clang-format off
const LogCase kLogs[] = {
    {"LineFeedEndsALine", "(MAIL.BAT) a\n(MAIL.BAT) b\nupload succes\n", {2, 1, 0}},
    {"CarriageReturnLineFeedEndsALine",
     "(MAIL.BAT)\r\n(MAIL.BAT)\r\ndownload succes\r\n", {2, 0, 1}},
    {"CarriageReturnAloneEndsNoLine", "(MAIL.BAT)\r(MAIL.BAT)\rupload succes\r\n", {1, 1, 0}},
    // One line of six records holding the door text twice and an upload in its last record.
    {"LineOverManyRecords",
     "(MAIL.BAT)" + x(300) + "(MAIL.BAT)" + x(100) + "upload succes\n(MAIL.BAT)\n", {2, 1, 0}},
    // A match text split between two records is found whole: after its first byte, in the
    // middle, and before its last byte (the longest part a record can end with).
    {"DoorTextSplitAfterItsFirstByte", x(79) + "(MAIL.BAT)\n", {1, 0, 0}},
    {"UploadTextSplitInTheMiddle", x(73) + "upload succes\n", {0, 1, 0}},
    {"DownloadTextSplitBeforeItsLastByte", x(66) + "download succes\n", {0, 0, 1}},
    {"SameTextTwiceOnOneLine",
     "(MAIL.BAT)(MAIL.BAT) upload succes upload succes\n", {1, 1, 0}},
    // A counted line that runs on into the next record, holding the text again there, and the
    // next line in that record holding it too.
    {"CountedLineRunsOnAndTheNextLineCountsAgain",
     x(70) + "(MAIL.BAT)" + "x(MAIL.BAT)\n(MAIL.BAT)\n", {2, 0, 0}},
    // A counted line that ends in the next record, and the line after it, which holds the text
    // only in a later record.
    {"CountedLineEndsAndTheNextMatchesOnlyInALaterRecord",
     x(70) + "(MAIL.BAT)" + "a\n" + x(100) + "(MAIL.BAT)\n", {2, 0, 0}},
    // The last record holds 26 bytes, a last line without its line end.
    {"PartRecordAtTheEnd", x(79) + "\n(MAIL.BAT) download succes", {1, 0, 1}},
    // One line for all three totals, one only for the downloads ("download succes" does not
    // hold "upload succes"), one only for the uploads.
    {"ThreeTotalsIndependent",
     "(MAIL.BAT) upload succes download succes\ndownload successful\nupload successful\n",
     {1, 2, 2}},
    {"LetterCaseMatters", "(mail.bat) Upload succes DOWNLOAD SUCCES\n", {0, 0, 0}},
    {"EmptyLog", "", {0, 0, 0}},
};
// clang-format on

class LogLines : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogLines, EachLineCountsOnceForEachTextItHolds) {
  const LogCase& c = GetParam();
  EXPECT_EQ(scan(c.log), c.totals);
}

INSTANTIATE_TEST_SUITE_P(Logs, LogLines, ::testing::ValuesIn(kLogs),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
