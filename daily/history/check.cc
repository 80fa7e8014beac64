/*
 * Replays the recorded nights in time order and measures the screen against what they add up to.
 * One query gives each night with its before and after figures and the sums of its node rows. The
 * running total starts at the first night's before figures and grows by those sums, while each
 * night's after figures are held against the next night's before. Either kind of difference makes
 * the result false.
 */
#include "daily/history/check.h"

#include <string>
#include <string_view>

namespace daily::history {
namespace {

constexpr std::string_view kFigureNames[3] = {"door entries", "uploads", "downloads"};

struct Night {
  std::string batch, screen_date;
  ScreenFigures before, after, counted;
};

// std::to_string supplies the minus sign itself, and 0 gets no sign.
std::string signed_text(std::int64_t n) {
  std::string text = n > 0 ? "+" : "";
  return text.append(std::to_string(n));
}

}  // namespace

bool check_history(HistoryStore& store, const ScreenFigures& screen, std::string& out) {
  // The left join keeps a night that has no node rows, and coalesce turns its missing sums into 0.
  Statement nights(store.database(),
                   "SELECT n.batch, n.screen_date, n.door_entries_before, n.uploads_before, "
                   "n.downloads_before, n.door_entries_after, n.uploads_after, "
                   "n.downloads_after, coalesce(sum(r.door_entries), 0), "
                   "coalesce(sum(r.uploads), 0), coalesce(sum(r.downloads), 0) "
                   "FROM nights n LEFT JOIN node_nights r ON r.night = n.night "
                   "GROUP BY n.night ORDER BY n.utc, n.night");
  bool first = true, agree = true;
  ScreenFigures expected{}, previous_after{};
  std::string previous_date;
  std::size_t count = 0;
  std::string first_date;
  while (nights.step()) {
    Night night{nights.text(0), nights.text(1), {}, {}, {}};
    for (std::size_t i = 0; i < 3; ++i) {
      const int c = static_cast<int>(i);
      night.before[i] = nights.integer(2 + c);
      night.after[i] = nights.integer(5 + c);
      night.counted[i] = nights.integer(8 + c);
    }
    if (first) {
      // Only the first night's before figures seed the total. With 100 before it and sums of 5 and
      // 7 over two nights, 112 is expected; a screen at 115 is reported as +3.
      expected = night.before;
      first_date = night.screen_date;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      // Between two nights the screen should not have moved; where it did, the screen's
      // figure was changed by something other than the job.
      if (!first && night.before[i] != previous_after[i]) {
        out += "Between the night of " + previous_date + " and the night of " + night.screen_date +
               " the screen's " + std::string(kFigureNames[i]) + " changed by " +
               signed_text(night.before[i] - previous_after[i]) + " without the daily job\n";
        // A gap alone fails the check, even when the final figures match.
        agree = false;
      }
      expected[i] += night.counted[i];
    }
    previous_after = night.after;
    previous_date = night.screen_date;
    first = false;
    ++count;
  }
  if (count == 0) {
    out += "The history holds no night; there is nothing to check the screen against\n";
    // An empty history counts as agreement.
    return true;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (screen[i] == expected[i]) continue;
    out += "The screen shows " + std::to_string(screen[i]) + " " + std::string(kFigureNames[i]) +
           "; the history makes " + std::to_string(expected[i]) + " (" +
           signed_text(screen[i] - expected[i]) + " on the screen)\n";
    agree = false;
  }
  if (agree)
    out += "The screen agrees with the history: " + std::to_string(screen[0]) + " door entries, " +
           std::to_string(screen[1]) + " uploads, " + std::to_string(screen[2]) + " downloads, " +
           std::to_string(count) + (count == 1 ? " night" : " nights") + " recorded since " +
           first_date + "\n";
  return agree;
}

}  // namespace daily::history
