// The receipt's record on known answers: the bytes of a receipt in either layout (the night's,
// with its identity, times and node lines, and the older one of the screen's lines alone), and
// the bytes a power cut tears (every prefix, every flipped bit) or a checksum that adds up over
// fields that do not, none of which is ever taken for a receipt; then the comparison of a
// receipt with the screen, line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/files/journal.h"
#include "support/case_names.h"
#include "updater/receipt.h"

namespace {

using namespace std::string_literals;
using korantix::receipt::Outcome;
using korantix::receipt::Receipt;
using korantix::receipt::ScreenLines;
using test_support::PrintTo;

// Lines 3, 6, 7 and 8 of the sample board's usage screen, and the same lines after a night
// that counted 3 door entries and 2 uploads on the next day.
const ScreenLines kBefore = {
    "|   Usage figures of this board, updated   12-15-2026  (month-day-year)      |\r\n",
    "|       Visits to the mail door ............... 1843    door entries         |\r\n",
    "|       Reply packets uploaded ............... 967      uploads              |\r\n",
    "|       Mail packets downloaded ............. 1520      downloads            |\r\n"};
const ScreenLines kAfter = {
    "|   Usage figures of this board, updated   12-16-2026  (month-day-year)      |\r\n",
    "|       Visits to the mail door ............... 1846    door entries         |\r\n",
    "|       Reply packets uploaded ............... 969      uploads              |\r\n",
    "|       Mail packets downloaded ............. 1520      downloads            |\r\n"};

std::string joined(const ScreenLines& lines) {
  std::string all;
  for (const std::string& line : lines) all += line;
  return all;
}

const std::string kLinesPart = "KORANTIX RECEIPT" + joined(kBefore) + joined(kAfter);

// The three layouts a receipt is found in, their checksums worked out apart from the program.
const std::string kNightReceipt = kLinesPart +
                                  "\nbatch 20261216T031500.123456789Z\n"
                                  "local 12-15-2026 22:15:00\n"
                                  "utc 2026-12-16T03:15:00Z\n"
                                  "node 1 2 1 0\n"
                                  "node 2 1 1 0\n"
                                  "node 3 0 0 0\n"
                                  "9059e663";
// An update of its own (KORANTIX run by hand with a receipt): the night's lines are empty.
const std::string kOwnReceipt = kLinesPart + "\nbatch \nlocal \nutc \n" + "c5924f3a";
// The receipt as the daily job wrote it before it kept the night's identity: the lines alone.
const std::string kLinesAloneReceipt = kLinesPart + "26590e20";

Receipt night_receipt() {
  Receipt r{
      kBefore, kAfter, "20261216T031500.123456789Z", "12-15-2026 22:15:00", "2026-12-16T03:15:00Z",
      {}};
  r.nodes = {{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 0, 0, 0}};
  return r;
}

Receipt own_receipt() { return Receipt{kBefore, kAfter, {}, {}, {}, {}}; }

void expect_same(const std::optional<Receipt>& got, const Receipt& want) {
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->before, want.before);
  EXPECT_EQ(got->after, want.after);
  EXPECT_EQ(got->batch, want.batch);
  EXPECT_EQ(got->local_time, want.local_time);
  EXPECT_EQ(got->utc, want.utc);
  EXPECT_EQ(got->nodes, want.nodes);
}

struct KnownCase {
  const char* name;
  Receipt (*receipt)();
  const std::string* bytes;
};

class ReceiptLayout : public ::testing::TestWithParam<KnownCase> {};

TEST_P(ReceiptLayout, IsWrittenByteForByte) {
  EXPECT_EQ(korantix::receipt::encode(GetParam().receipt()), *GetParam().bytes);
}

TEST_P(ReceiptLayout, IsReadBack) {
  expect_same(korantix::receipt::decode(*GetParam().bytes), GetParam().receipt());
}

INSTANTIATE_TEST_SUITE_P(Known, ReceiptLayout,
                         ::testing::Values(KnownCase{"Night", night_receipt, &kNightReceipt},
                                           KnownCase{"OwnUpdate", own_receipt, &kOwnReceipt}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReceiptCodec, ReadsTheLinesAloneAsAnUpdateOfItsOwn) {
  ASSERT_EQ(kLinesAloneReceipt.size(), 664u);
  expect_same(korantix::receipt::decode(kLinesAloneReceipt), own_receipt());
}

// A power cut while the receipt was written leaves a prefix of it, and a torn sector other
// bytes in its place: neither is a receipt, in either layout.
TEST(ReceiptCodec, TakesNoPrefixOfAReceiptForOne) {
  for (const std::string& whole : {kNightReceipt, kOwnReceipt, kLinesAloneReceipt})
    for (std::size_t length = 0; length < whole.size(); ++length)
      EXPECT_FALSE(korantix::receipt::decode(std::string_view(whole).substr(0, length)))
          << length << " of " << whole.size() << " bytes";
}

TEST(ReceiptCodec, TakesNoReceiptWithAFlippedBitForOne) {
  for (const std::string& whole : {kNightReceipt, kLinesAloneReceipt})
    for (std::size_t at = 0; at < whole.size(); ++at)
      for (int bit = 0; bit < 8; ++bit) {
        std::string torn = whole;
        torn[at] = static_cast<char>(torn[at] ^ (1 << bit));
        EXPECT_FALSE(korantix::receipt::decode(torn))
            << whole.size() << " bytes: byte " << at << ", bit " << bit;
      }
}

// `body` with the checksum a receipt ends with.  The CRC-32 itself is checked on its known
// values with the journal's codec, whose checksum it is.
std::string sealed(const std::string& body) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(rt::crc32(body)));
  return body + digits;
}

const std::string kNight =
    "\nbatch 20261216T031500.123456789Z\nlocal 12-15-2026 22:15:00\nutc 2026-12-16T03:15:00Z\n";

// A sealed receipt of the night with these node lines.
std::string with_nodes(const std::string& node_lines) {
  return sealed(kLinesPart + kNight + node_lines);
}

// Bytes whose checksum adds up but whose fields do not.
struct UnfitCase {
  const char* name;
  std::string bytes;
};

class ReceiptUnfit : public ::testing::TestWithParam<UnfitCase> {};

TEST_P(ReceiptUnfit, IsNoReceipt) { EXPECT_FALSE(korantix::receipt::decode(GetParam().bytes)); }

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReceiptUnfit,
    ::testing::Values(
        UnfitCase{"Empty", ""}, UnfitCase{"NothingButTheChecksum", sealed("")},
        UnfitCase{"AnotherTag", sealed("KORANTIX RECEIPU" + kLinesPart.substr(16))},
        UnfitCase{"ALineShort", sealed(kLinesPart.substr(0, kLinesPart.size() - 80))},
        UnfitCase{"TheLinesAndAByte", sealed(kLinesPart + "x")},
        UnfitCase{"TheNightWithoutItsLineFeed", sealed(kLinesPart + kNight.substr(1))},
        UnfitCase{"NoBatch", sealed(kLinesPart + "\nlocal 12-15-2026 22:15:00\nutc x\n")},
        UnfitCase{"TheNightOutOfOrder",
                  sealed(kLinesPart + "\nlocal 12-15-2026 22:15:00\nbatch 1\nutc x\n")},
        UnfitCase{"AKeyWithoutItsSpace", sealed(kLinesPart + "\nbatch\nlocal \nutc \n")},
        UnfitCase{"ALastLineWithoutItsLineFeed", with_nodes("node 1 2 1 0")},
        UnfitCase{"AnotherKindOfLine", with_nodes("note 1 2 1 0\n")},
        UnfitCase{"AnEmptyLine", with_nodes("\n")},
        UnfitCase{"NodeZero", with_nodes("node 0 2 1 0\n")},
        UnfitCase{"NodeAbove255", with_nodes("node 256 2 1 0\n")},
        UnfitCase{"ANegativeCount", with_nodes("node 1 -2 1 0\n")},
        UnfitCase{"ThreeFigures", with_nodes("node 1 2 1\n")},
        UnfitCase{"FiveFigures", with_nodes("node 1 2 1 0 0\n")},
        UnfitCase{"ASpaceAfterTheFigures", with_nodes("node 1 2 1 0 \n")},
        // A figure in any form but the one the encoder writes, which would be read back as
        // another receipt's, or past what the count can hold.
        UnfitCase{"TwoSpacesBeforeAFigure", with_nodes("node 1  2 1 0\n")},
        UnfitCase{"ATabBeforeAFigure", with_nodes("node 1\t2 1 0\n")},
        UnfitCase{"ASignedFigure", with_nodes("node 1 +2 1 0\n")},
        UnfitCase{"ALeadingZero", with_nodes("node 01 2 1 0\n")},
        UnfitCase{"ACountPastTheLargest", with_nodes("node 1 9223372036854775808 1 0\n")},
        UnfitCase{"AZeroByteAfterTheFigures", with_nodes("node 1 2 1 0\0 9\n"s)},
        // Each node once, in rising order, as the update counts them.
        UnfitCase{"ANodeTwice", with_nodes("node 1 2 1 0\nnode 1 2 1 0\n")},
        UnfitCase{"NodesOutOfOrder", with_nodes("node 2 1 1 0\nnode 1 2 1 0\n")},
        UnfitCase{"AByteAfterTheChecksum", kNightReceipt + "\n"},
        UnfitCase{"AnUpperCaseChecksum", kLinesPart + "26590E20"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// What the encoder writes, the decoder reads back: every node of a board of 250, and counts
// up to the largest the record holds.
TEST(ReceiptCodec, ReadsBackWhatItWrites) {
  Receipt r = night_receipt();
  r.nodes.clear();
  for (int node = 1; node <= 250; ++node)
    r.nodes.push_back({node, node * 1000003LL, node % 2 == 0 ? 0 : 9223372036854775807LL, 7});
  const std::string bytes = korantix::receipt::encode(r);
  expect_same(korantix::receipt::decode(bytes), r);
}

// The screen as each of its four lines may be found, against the receipt of an update that
// changes every line but the last.
enum Line { old_line, new_line, other_line };

struct ScreenCase {
  const char* name;
  Line lines[4];
  Outcome outcome;
};

class ReceiptCompare : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ReceiptCompare, TellsWhatTheScreenShows) {
  ScreenLines screen;
  for (std::size_t i = 0; i < 4; ++i) {
    const Line line = GetParam().lines[i];
    screen[i] = line == new_line ? kAfter[i] : kBefore[i];
    if (line == other_line) screen[i][1] = '#';  // a line changed by hand
  }
  EXPECT_EQ(korantix::receipt::compare(night_receipt(), screen), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ReceiptCompare,
    ::testing::Values(
        ScreenCase{"AllNew", {new_line, new_line, new_line, new_line}, Outcome::made},
        ScreenCase{"AllOld", {old_line, old_line, old_line, old_line}, Outcome::not_made},
        // The last line is the same before and after: either way it stays what it was.
        ScreenCase{"CutAfterTheDate", {new_line, old_line, old_line, old_line}, Outcome::mixed},
        ScreenCase{"CutBeforeTheUploads", {new_line, new_line, old_line, new_line}, Outcome::mixed},
        ScreenCase{"OneLineByHand", {new_line, new_line, other_line, new_line}, Outcome::neither},
        ScreenCase{
            "TheSameLineByHand", {new_line, new_line, new_line, other_line}, Outcome::neither},
        ScreenCase{
            "OldButOneByHand", {old_line, other_line, old_line, old_line}, Outcome::neither}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// An update that changes nothing (no entry counted, the same date) was made: the screen shows
// its lines, which are also the lines before it.
TEST(ReceiptCompare, TakesAnUpdateThatChangesNothingForMade) {
  EXPECT_EQ(korantix::receipt::compare(Receipt{kBefore, kBefore, {}, {}, {}, {}}, kBefore),
            Outcome::made);
}

}  // namespace
