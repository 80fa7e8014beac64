// A power cut at every instant of the daily job, as file-system crash checkers find them: one
// night's job (the real korantix-daily, one process, on a board of three nodes) is traced, and
// for every instant between two of its file-system
// calls the disk is rebuilt as a power cut there may leave it (crash_replay.h).  The nodes then
// write new entries, and the next night's job runs on that disk.  Whatever the cut left, the
// usage screen must then show the old figures plus every entry written exactly once, and the
// board hold nothing but its configuration, its screen and the history of the nights: no log
// with an uncounted entry, no batch, no receipt, no journal; and the history must hold each
// night the screen shows exactly once, which the job's own check confirms.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/board_files.h"
#include "e2e/crash_replay.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using e2e::CrashReplay;
using e2e::read_file;
using e2e::record;
using e2e::write_file;

// The figures of the usage screen, or the entries of a log, by kind.
struct Figures {
  int door = 0, up = 0, down = 0;
  Figures operator+(const Figures& o) const { return {door + o.door, up + o.up, down + o.down}; }
};

// The figure in columns `first` to `first + 5` (from 1) of line `line` of a usage screen.
int figure(const std::string& screen, int line, std::size_t first) {
  return std::stoi(e2e::line_of(screen, line).substr(first - 1, 6));
}
Figures figures_of(const std::string& screen) {
  return {figure(screen, 6, 49), figure(screen, 7, 48), figure(screen, 8, 47)};
}

// The records a node writes for `f`: door entries, packet uploads and downloads, each one line
// (the board opens, appends and closes its log for each), after a line that counts for none.
std::string records_for(int node, const Figures& f) {
  const std::string at = "12-14-26 08:22:11  Node " + std::to_string(node) + "  ";
  std::string text = record(at + "Dale Prentice connected");
  for (int i = 0; i < f.door; ++i) text += record(at + "Opening door (MAIL.BAT)");
  for (int i = 0; i < f.up; ++i) text += record(at + "Packet upload successful");
  for (int i = 0; i < f.down; ++i) text += record(at + "Packet download successful");
  return text;
}

// What the nodes wrote before the traced night, and between it and the next: node 3 writes its
// first log only after the night.
const std::vector<Figures> kFirstNight = {{2, 1, 0}, {1, 1, 1}};
const std::vector<Figures> kSecondNight = {{1, 0, 0}, {0, 1, 0}, {1, 0, 1}};

Figures total(const std::vector<Figures>& nodes) {
  Figures sum;
  for (const Figures& f : nodes) sum = sum + f;
  return sum;
}

std::string log_name(std::size_t node) { return "ACTIVITY.00" + std::to_string(node); }

// A board of three nodes with the display directory DISPLAY/ and the sample board's usage
// screen (figures 1843, 967, 1520), the daily job copied in a directory of its own.
class DailyBoard {
 public:
  DailyBoard() {
    fs::copy_file(DAILY_JOB, bin_ / "korantix-daily");
    fs::permissions(bin_ / "korantix-daily", fs::perms::owner_all);
    write_file(board_ / "KORANTIX.CFG", e2e::config_record(3, "DISPLAY/"));
    fs::create_directory(board_ / "DISPLAY");
    write_file(screen(), read_file(fs::path(SAMPLE_DIR) / "board/DISPLAY/VELDOR.BBS"));
    for (std::size_t n = 0; n < kFirstNight.size(); ++n)
      write_file(board_ / log_name(n + 1), records_for(static_cast<int>(n + 1), kFirstNight[n]));
  }

  const fs::path& dir() const { return board_.path(); }
  fs::path screen() const { return board_ / "DISPLAY/VELDOR.BBS"; }
  std::string job_command() const {
    return e2e::sh_quote((bin_ / "korantix-daily").string()) + " " +
           e2e::sh_quote(board_.path().string());
  }

  // The job, in the board directory as cron starts it there.
  e2e::RunResult night() {
    return e2e::run(e2e::with_arguments(io_.path(), (bin_ / "korantix-daily").string(),
                                        {board_.path().string()})
                        .string(),
                    board_.path());
  }
  // The job under strace, its file-system calls in the trace returned.
  std::string traced_night() {
    const fs::path trace = io_ / "trace";
    const e2e::RunResult r = e2e::run(e2e::traced_script(io_.path(),
                                                         std::string(e2e::kCrashTraceOptions) +
                                                             " -o " + e2e::sh_quote(trace.string()),
                                                         job_command())
                                          .string(),
                                      board_.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_file(trace);
  }
  // The job's check of the screen against the history.
  e2e::RunResult check() {
    return e2e::run(e2e::with_arguments(io_.path(), (bin_ / "korantix-daily").string(),
                                        {"--check", board_.path().string()})
                        .string(),
                    board_.path());
  }
  // The entries the nodes write between the nights: each appended to the node's log.
  void write_second_night_entries() {
    for (std::size_t n = 0; n < kSecondNight.size(); ++n) {
      const fs::path log = board_ / log_name(n + 1);
      write_file(log, read_file(log) + records_for(static_cast<int>(n + 1), kSecondNight[n]));
    }
  }

 private:
  e2e::ScratchDirectory bin_, board_, io_;
};

struct CutCase {
  const char* name;
  CrashReplay::Cut cut;
};

using Inodes = CrashReplay::Inodes;

class DailyCrash : public ::testing::TestWithParam<std::tuple<CutCase, Inodes>> {};

TEST_P(DailyCrash, TheNextNightCountsEveryEntryOnceWhereverThePowerFailed) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  const auto& [cut, inodes] = GetParam();
  DailyBoard board;
  const CrashReplay::State start = e2e::snapshot(board.dir());
  const std::string old_screen = read_file(board.screen());
  const CrashReplay replay(board.dir(), start, board.traced_night());
  // The batch made, two logs taken, their syncs, the receipt made aside and renamed, the
  // screen's journal and four lines, the mark, the deletion.
  ASSERT_GE(replay.steps(), 20u);

  const Figures expected = figures_of(old_screen) + total(kFirstNight) + total(kSecondNight);
  const std::set<std::string> left_after = {"DISPLAY", "DISPLAY/VELDOR.BBS", "KORANTIX.CFG",
                                            "KORANTIX.HIS"};
  std::set<CrashReplay::State> seen;
  int states = 0, batches = 0, done_batches = 0, journals = 0;
  for (std::size_t step = 0; step <= replay.steps(); ++step) {
    const std::optional<CrashReplay::State> state = replay.state(step, cut.cut);
    // After the night's last word its update was promised durable: the disk holds the first
    // night's figures on the screen, and no journal, whatever the cut kept.
    if (state && step == replay.steps()) {
      const Figures promised = figures_of(old_screen) + total(kFirstNight);
      const Figures held = figures_of(state->at("DISPLAY/VELDOR.BBS"));
      EXPECT_EQ(held.door, promised.door);
      EXPECT_EQ(held.up, promised.up);
      EXPECT_EQ(held.down, promised.down);
      EXPECT_FALSE(state->contains("DISPLAY/VELDOR.JNL"));
    }
    if (!state || !seen.insert(*state).second) continue;
    ++states;
    batches += state->contains("KORANTIX.BAT");
    done_batches += state->contains("KORANTIX.DON");
    journals += state->contains("DISPLAY/VELDOR.JNL");
    std::string names;
    for (const auto& [name, bytes] : *state)
      names += " " + name +
               (bytes == CrashReplay::kDirectory ? "/" : "(" + std::to_string(bytes.size()) + ")");
    SCOPED_TRACE("cut before " + replay.describe(step) + "\nthe disk:" + names);

    // The same board directory every time, rebuilt as the cut left it: over the files there,
    // or with every file anew, as the board copied or restored after the cut holds it.
    CrashReplay::materialise(board.dir(), *state, inodes);
    board.write_second_night_entries();
    const e2e::RunResult r = board.night();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    const std::string after = read_file(board.screen());
    const std::string date = e2e::line_of(after, 3).substr(43, 10);
    EXPECT_EQ(after,
              e2e::updated_screen(old_screen, date, std::to_string(expected.door),
                                  std::to_string(expected.up), std::to_string(expected.down)));
    std::set<std::string> left;
    for (const auto& [name, bytes] : e2e::snapshot(board.dir())) left.insert(name);
    EXPECT_EQ(left, left_after);
    EXPECT_EQ(read_file(board.dir() / "KORANTIX.CFG"), start.at("KORANTIX.CFG"));
    const e2e::RunResult check = board.check();
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out.rfind("The screen agrees with the history: " +
                                  std::to_string(expected.door) + " door entries, ",
                              0),
              0u)
        << check.out;
  }
  EXPECT_GT(states, 0);
  // The states that matter were among them: a batch left behind to settle, a journal to roll
  // back or discard, and for every cut but the torn write (which falls inside KORANTIX's count)
  // a batch marked done.
  EXPECT_GT(batches, 0);
  EXPECT_GT(journals, 0);
  if (cut.cut != CrashReplay::Cut::torn_write) {
    EXPECT_GT(done_batches, 0);
  }

  // A figure of the screen edited by hand shows as a difference.
  const std::string screen = read_file(board.screen());
  const std::string edited = e2e::updated_screen(
      screen, e2e::line_of(screen, 3).substr(43, 10), std::to_string(expected.door + 5),
      std::to_string(expected.up), std::to_string(expected.down));
  write_file(board.screen(), edited);
  const e2e::RunResult check = board.check();
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "The screen shows " + std::to_string(expected.door + 5) +
                           " door entries; the history makes " + std::to_string(expected.door) +
                           " (+5 on the screen)\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cuts, DailyCrash,
    ::testing::Combine(
        ::testing::Values(
            CutCase{"EverythingBefore", CrashReplay::Cut::everything_before},
            CutCase{"OnlyWhatWasSynced", CrashReplay::Cut::only_synced},
            CutCase{"SyncedWithDirectoryNames", CrashReplay::Cut::synced_with_directory_names},
            CutCase{"NamesOnlyUpToTheLastSync", CrashReplay::Cut::names_as_synced},
            CutCase{"NamesWithoutTheData", CrashReplay::Cut::names_without_data},
            CutCase{"TornAtASectorEnd", CrashReplay::Cut::torn_write}),
        ::testing::Values(Inodes::kept, Inodes::new_ones)),
    [](const auto& param_info) {
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) == Inodes::kept ? "" : "ThenCopied");
    });
// clang-format on

}  // namespace
