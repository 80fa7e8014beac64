// The rollback journal's codec on known answers: the CRC-32 check values, the byte layout of a
// journal of each version, and the bytes a power cut tears (every prefix, every flipped bit,
// lengths and counts that do not add up under a checksum that does), none of which is ever
// taken for a journal.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/journal.h"
#include "support/case_names.h"

namespace {

using namespace std::string_literals;
using test_support::PrintTo;

struct CrcCase {
  const char* name;
  std::string bytes;
  std::uint32_t crc;
};

class Crc32 : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc32, IsTheChecksumOfZipAndPng) { EXPECT_EQ(rt::crc32(GetParam().bytes), GetParam().crc); }

INSTANTIATE_TEST_SUITE_P(CheckValues, Crc32,
                         ::testing::Values(CrcCase{"Nothing", "", 0x00000000u},
                                           CrcCase{"TheCheckValue", "123456789", 0xCBF43926u},
                                           CrcCase{"OneLetter", "a", 0xE8B7BE43u},
                                           CrcCase{"ThirtyTwoZeroBytes", std::string(32, '\0'),
                                                   0x190A55ADu}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A journal of the file /b/V.BBS, 160 bytes long before its update, whose one record at byte 80
// holds "old" and becomes "new!", in the layout of each version (the checksums worked out
// apart from the program).
const std::string kVersion2 =
    "VELDORJ2"
    "\x08\x00/b/V.BBS"
    "\xa0\x00\x00\x00\x00\x00\x00\x00"
    "\x01\x00\x00\x00"
    "P\x00\x00\x00\x00\x00\x00\x00"
    "\x03\x00\x00\x00old"
    "\x04\x00\x00\x00new!"
    "\xb3\xa5i\x9b"s;
// The first release's layout: the file's device and inode as a text before its name.
const std::string kVersion1 =
    "VELDORJ1"
    "\x09\x00"
    "64769:131"
    "\x08\x00/b/V.BBS"
    "\xa0\x00\x00\x00\x00\x00\x00\x00"
    "\x01\x00\x00\x00"
    "P\x00\x00\x00\x00\x00\x00\x00"
    "\x03\x00\x00\x00old"
    "\x04\x00\x00\x00new!"
    "\xf1\xa9|\x9b"s;

rt::Journal known_journal() {
  rt::Journal journal;
  journal.file_name = "/b/V.BBS";
  journal.old_length = 160;
  journal.records.push_back({80, "old", "new!"});
  return journal;
}

void expect_known_journal(const std::optional<rt::Journal>& journal) {
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->file_name, "/b/V.BBS");
  EXPECT_EQ(journal->old_length, 160u);
  ASSERT_EQ(journal->records.size(), 1u);
  EXPECT_EQ(journal->records[0].offset, 80u);
  EXPECT_EQ(journal->records[0].bytes, "old");
  EXPECT_EQ(journal->records[0].new_bytes, "new!");
}

TEST(JournalCodec, EncodesTheKnownLayout) {
  EXPECT_EQ(rt::encode_journal(known_journal()), kVersion2);
}

TEST(JournalCodec, DecodesTheKnownLayoutOfEitherVersion) {
  expect_known_journal(rt::decode_journal(kVersion2));
  expect_known_journal(rt::decode_journal(kVersion1));
}

TEST(JournalCodec, DecodesAJournalWithoutRecords) {
  const std::optional<rt::Journal> journal = rt::decode_journal(
      "VELDORJ2\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xd5\xd0"
      "8\xee"s);
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->file_name, "");
  EXPECT_EQ(journal->old_length, 0u);
  EXPECT_TRUE(journal->records.empty());
}

// A power cut while the journal was written leaves a prefix of it, and a torn sector other
// bytes in its place: neither is a journal.
TEST(JournalCodec, TakesNoPrefixOfAJournalForOne) {
  for (const std::string& whole : {kVersion2, kVersion1})
    for (std::size_t length = 0; length < whole.size(); ++length)
      EXPECT_FALSE(rt::decode_journal(std::string_view(whole).substr(0, length)))
          << length << " of " << whole.size() << " bytes";
}

TEST(JournalCodec, TakesNoJournalWithAFlippedBitForOne) {
  for (std::size_t at = 0; at < kVersion2.size(); ++at)
    for (int bit = 0; bit < 8; ++bit) {
      std::string torn = kVersion2;
      torn[at] = static_cast<char>(torn[at] ^ (1 << bit));
      EXPECT_FALSE(rt::decode_journal(torn)) << "byte " << at << ", bit " << bit;
    }
}

// Bytes whose checksum adds up but whose fields do not.
struct UnfitCase {
  const char* name;
  std::string bytes;
};

class JournalUnfit : public ::testing::TestWithParam<UnfitCase> {};

TEST_P(JournalUnfit, IsNoJournal) { EXPECT_FALSE(rt::decode_journal(GetParam().bytes)); }

INSTANTIATE_TEST_SUITE_P(
    Layouts, JournalUnfit,
    ::testing::Values(
        UnfitCase{"Empty", ""}, UnfitCase{"NothingButTheKind", "VELDORJ2"},
        // Two records counted, one there.
        UnfitCase{"MoreRecordsCountedThanThere",
                  "VELDORJ2\x08\x00/b/V.BBS\xa0\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00"
                  "P\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00old\x04\x00\x00\x00new!p\x88"
                  "\xfd("s},
        // Old bytes of 200 counted, three there.
        UnfitCase{"ALengthPastTheEnd",
                  "VELDORJ2\x08\x00/b/V.BBS\xa0\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00"
                  "P\x00\x00\x00\x00\x00\x00\x00\xc8\x00\x00\x00old+:\x8f"
                  "c"s},
        // A version this program does not know.
        UnfitCase{"AnotherVersion",
                  "VELDORJ3\x08\x00/b/V.BBS\xa0\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00"
                  "P\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00old\x04\x00\x00\x00new! "
                  ">\xa0\xe4"s},
        UnfitCase{"AByteAfterTheChecksum", kVersion2 + "\x00"s}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A journal whose checksum holds but that reaches past any offset a host file can have was
// never written by an update: reading it as one would make the rollback's sums wrap round.
TEST(JournalCodec, TakesNoJournalReachingPastTheLargestOffset) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
  rt::Journal far = known_journal();
  far.records[0].offset = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_FALSE(rt::decode_journal(rt::encode_journal(far)));
  far.records[0].offset = kLargest - 3;  // "new!" would end one byte past it
  EXPECT_FALSE(rt::decode_journal(rt::encode_journal(far)));
  far.records[0].offset = kLargest - 4;  // ends exactly on it
  EXPECT_TRUE(rt::decode_journal(rt::encode_journal(far)));
  rt::Journal long_before = known_journal();
  long_before.old_length = kLargest + 1;
  EXPECT_FALSE(rt::decode_journal(rt::encode_journal(long_before)));
}

// What the encoder writes, the decoder reads back, records of every size included.
TEST(JournalCodec, ReadsBackWhatItWrites) {
  rt::Journal journal = known_journal();
  journal.records.push_back({0, "", std::string(80, 'x')});
  journal.records.push_back({400, std::string(80, '\0'), std::string(80, '\xff')});
  const std::optional<rt::Journal> back = rt::decode_journal(rt::encode_journal(journal));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->file_name, journal.file_name);
  EXPECT_EQ(back->old_length, journal.old_length);
  ASSERT_EQ(back->records.size(), journal.records.size());
  for (std::size_t i = 0; i < journal.records.size(); ++i) {
    EXPECT_EQ(back->records[i].offset, journal.records[i].offset);
    EXPECT_EQ(back->records[i].bytes, journal.records[i].bytes);
    EXPECT_EQ(back->records[i].new_bytes, journal.records[i].new_bytes);
  }
}

}  // namespace
