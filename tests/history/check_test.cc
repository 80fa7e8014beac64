// The check: the screen's figures against the figures before the first night plus every night
// since, each difference on a line of its own.
#include <gtest/gtest.h>

#include <string>

#include "daily/history/check.h"
#include "daily/history/history_ledger.h"
#include "history_fixture.h"
#include "support/case_names.h"

namespace {

using namespace daily::history;
using history_test::night_of;
using test_support::PrintTo;

struct CheckCase {
  const char* name;
  std::array<std::int64_t, 3> gap;     // added to the screen between the two nights
  std::array<std::int64_t, 3> edited;  // added to the screen after the last night
  bool agree;
  const char* lines;
};

// Each expected text rests on the two nights the test builds: 1000, 200, 300 grows by 6, 3, 3 to
// 1006, 203, 303, then by 3, 3, 3 to 1009, 206, 306.
const CheckCase kChecks[] = {
    {"Agree",
     {0, 0, 0},
     {0, 0, 0},
     true,
     "The screen agrees with the history: 1009 door entries, 206 uploads, 306 downloads, 2 "
     "nights recorded since 12-28-2026\n"},
    {"EditedByHand",
     {0, 0, 0},
     {5, 0, -2},
     false,
     "The screen shows 1014 door entries; the history makes 1009 (+5 on the screen)\n"
     "The screen shows 304 downloads; the history makes 306 (-2 on the screen)\n"},
    {"CountedWithoutTheJob",
     {0, 7, 0},
     {0, 0, 0},
     false,
     "Between the night of 12-28-2026 and the night of 12-29-2026 the screen's uploads changed "
     "by +7 without the daily job\n"
     "The screen shows 213 uploads; the history makes 206 (+7 on the screen)\n"},
};

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, ShowsEachDifference) {
  const auto& c = GetParam();
  test_support::ScratchDirectory dir;
  const std::string path = (dir / "KORANTIX.HIS").string();
  HistoryLedger ledger(path, [](std::string_view) {});
  auto night = night_of("B1", "2026-12-28", {1000, 200, 300}, 2, 2);
  ledger.night_on_screen(night);
  auto before = night.after;
  // The gap goes in before the second night is built, so it is carried into both that night's
  // before and after figures. With 7 uploads the night starts at 210 instead of 203 and ends at
  // 213, which is why that case expects two lines: the jump between the nights and the final
  // total.
  for (std::size_t i = 0; i < 3; ++i) before[i] += c.gap[i];
  night = night_of("B2", "2026-12-29", before, 2, 1);
  ledger.night_on_screen(night);
  ScreenFigures screen = night.after;
  // Added to a copy once both nights are recorded, so the nights still join up and only the totals
  // differ.
  for (std::size_t i = 0; i < 3; ++i) screen[i] += c.edited[i];

  HistoryStore store(path, HistoryStore::Use::read);
  std::string out;
  EXPECT_EQ(check_history(store, screen, out), c.agree);
  // The whole text is compared, so a figure that agrees must add no line and the order of the
  // lines counts.
  EXPECT_EQ(out, c.lines);
}

// GoogleTest accepts only letters, digits and underscores here, and each name must be unique.
std::string check_name(const ::testing::TestParamInfo<CheckCase>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Screens, Check, ::testing::ValuesIn(kChecks), check_name);

TEST(CheckEmpty, AHistoryWhoseNightsWereAllDroppedHasNothingToCheck) {
  test_support::ScratchDirectory dir;
  const std::string path = (dir / "KORANTIX.HIS").string();
  HistoryLedger ledger(path, [](std::string_view) {});
  ledger.night_on_screen(night_of("B1", "2026-12-28", {0, 0, 0}, 1, 1));
  // Takes back the only night by its batch name, so the screen's 4, 5, 6 have nothing to differ
  // from and the check still returns true.
  ledger.night_not_on_screen("B1");
  HistoryStore store(path, HistoryStore::Use::read);
  std::string out;
  EXPECT_TRUE(check_history(store, {4, 5, 6}, out));
  EXPECT_EQ(out, "The history holds no night; there is nothing to check the screen against\n");
}

}  // namespace
