// The daily job's night as one unit, on the fake file system: for every state a night may find
// the board in (nothing left behind, a batch without its receipt, a counted batch, a screen cut
// between its writes, a torn receipt, a batch marked done, one half deleted, a journal, a log
// under two names, links in place of the batch, the done batch or a log; and the history's own:
// a counted batch recorded already, the rows of a batch the screen does not show) and every
// host call of the night that fails (each call once, and every call from the N-th on, which
// leaves the files as a kill at that call does), or the history's first call or all of them, the
// night ends with status 0, or 1 and a line that says what to do; and the next night, with
// nothing failing, leaves the screen with the old figures plus every entry written exactly once,
// the board without a log, a batch or a journal, and the history told every night once.  A
// state that a person must look at stops every night with its line, and nothing of the board
// changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "daily/ledger.h"
#include "daily/night.h"
#include "support/fake_host_files.h"

namespace {

using rt_test::FakeHostFileSystem;
using rt_test::ScopedHostFileSystem;

const std::string kBoard = "C:\\ZR30\\";
const std::string kBatch = kBoard + "KORANTIX.BAT";
const std::string kDone = kBoard + "KORANTIX.DON";
const std::string kScreen = kBoard + "DISPLAY\\VELDOR.BBS";
const std::string kJournal = kBoard + "DISPLAY\\VELDOR.JNL";
const std::string kReceipt = kBatch + "\\RECEIPT.KOR";

constexpr std::array<std::int64_t, 3> kOldFigures = {1843, 967, 1520};

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// A usage screen of 8 lines of 80 bytes, the figures in their fields.
std::string screen_with(const std::array<std::int64_t, 3>& figures) {
  std::string screen;
  for (int line = 1; line <= 8; ++line) {
    std::string text = padded("|", 78);
    const auto put = [&](std::size_t column, std::int64_t figure) {
      const std::string digits = padded(" " + std::to_string(figure), 6);
      text.replace(column - 1, 6, digits);
    };
    if (line == 6) put(49, figures[0]);
    if (line == 7) put(48, figures[1]);
    if (line == 8) put(47, figures[2]);
    screen += text + "\r\n";
  }
  return screen;
}

std::array<std::int64_t, 3> figures_on(const std::string& screen) {
  const auto at = [&](int line, std::size_t column) {
    return std::stoll(screen.substr(static_cast<std::size_t>(line - 1) * 80 + column - 1, 6));
  };
  return {at(6, 49), at(7, 48), at(8, 47)};
}

std::string record(const std::string& text) { return padded(text, 78) + "\r\n"; }

// A node's log: `door` door entries, `up` uploads, `down` downloads, after a line of none.
std::string log_of(int door, int up, int down) {
  std::string text = record("12-14-26 08:18:04  Dale Prentice connected");
  for (int i = 0; i < door; ++i) text += record("Opening door (MAIL.BAT)");
  for (int i = 0; i < up; ++i) text += record("Packet upload successful");
  for (int i = 0; i < down; ++i) text += record("Packet download successful");
  return text;
}

// A board of three nodes; nodes 1 and 2 have written.
FakeHostFileSystem fresh_board() {
  FakeHostFileSystem fs;
  std::string config = "\x03";
  config += '\0';
  config += padded("DISPLAY\\", 126);
  fs.add(kBoard + "KORANTIX.CFG", config);
  fs.directories_made.insert(kBoard + "DISPLAY");
  fs.add(kScreen, screen_with(kOldFigures));
  fs.add(kBoard + "ACTIVITY.001", log_of(2, 1, 0));
  fs.add(kBoard + "ACTIVITY.002", log_of(1, 1, 1));
  return fs;
}
constexpr std::array<std::int64_t, 3> kFirstEntries = {3, 2, 1};

// The history as a ledger of the nights keeps it: one row per batch.
class RecordingLedger final : public daily::Ledger {
 public:
  std::map<std::string, std::array<std::int64_t, 3>> rows;
  int fail_next = 0;                // how many of the next calls raise
  std::function<void()> when_told;  // what else happens while a night is told, if anything

  void night_on_screen(const daily::NightFigures& night) override {
    if (when_told) when_told();
    fail_if_due();
    std::array<std::int64_t, 3> sum{};
    for (const daily::NodeFigures& n : night.nodes) {
      sum[0] += n.door_entries;
      sum[1] += n.uploads;
      sum[2] += n.downloads;
    }
    EXPECT_EQ(sum[0], night.after[0] - night.before[0]);
    rows[night.batch] = sum;
  }
  void night_not_on_screen(const std::string& batch) override {
    fail_if_due();
    rows.erase(batch);
  }

  std::array<std::int64_t, 3> total() const {
    std::array<std::int64_t, 3> sum{};
    for (const auto& [batch, figures] : rows)
      for (std::size_t i = 0; i < 3; ++i) sum[i] += figures[i];
    return sum;
  }

 private:
  // A history locked by a reader, or on a full disk, raises as the real one does.
  void fail_if_due() {
    if (fail_next > 0 && fail_next--) throw std::runtime_error("the history is out of reach");
  }
};

class HeldLines final : public daily::NightOutput {
 public:
  std::string out_text, err_text;
  bool out(std::string_view text) override {
    out_text += text;
    return true;
  }
  void err(std::string_view text) override { err_text += text; }
};

struct NightEnd {
  int status;
  std::string err;
};

int g_nights = 0;  // every night its own identity
int g_paused = 0;  // milliseconds the nights paused for writers of their logs

NightEnd night(FakeHostFileSystem& fs, RecordingLedger& ledger) {
  ScopedHostFileSystem installed(fs);
  daily::NightOptions options;
  options.board = "/srv/bbs";
  options.owner = [] { return std::string("bbs"); };
  options.batch = "night-" + std::to_string(++g_nights);
  options.local_time = "01-03-2027 23:55:00";
  options.utc = "2027-01-03T22:55:00Z";
  options.take_board = [] { return true; };
  options.pause = [](int milliseconds) { g_paused += milliseconds; };
  HeldLines lines;
  const int status = daily::run_night(options, ledger, lines);
  return {status, lines.err_text};
}

// The number of the first host call of a clean night on `fs` whose log entry begins with
// `call`, or 0.
int call_number(const FakeHostFileSystem& start, const std::string& call) {
  FakeHostFileSystem fs = start.copy();
  RecordingLedger ledger;
  night(fs, ledger);
  // The log and the count of calls go together: every counted call logs one line first.
  for (std::size_t i = 0; i < fs.log.size(); ++i)
    if (fs.log[i].rfind(call, 0) == 0) return static_cast<int>(i) + 1;
  return 0;
}

// The board after a night that every call failed from the N-th on: as a kill at that call
// leaves it.
FakeHostFileSystem killed_at(const FakeHostFileSystem& start, int n) {
  FakeHostFileSystem fs = start.copy();
  fs.fail_at = n;
  fs.fail_onward = true;
  RecordingLedger ledger;
  night(fs, ledger);
  return fs.copy();
}

// ---- The states a night may find ---------------------------------------------------------

struct State {
  const char* name;
  std::function<FakeHostFileSystem()> make;
  // Empty: the next night is exact.  Else the line every night stops with, nothing changed.
  const char* stops_with = "";
  // The first batch was told to the history before it was marked done, by the night that left
  // the state: the history of these nights holds the second night's entries alone.
  bool told_before = false;
  // What the history holds before the night, by batch (a night the screen does not show
  // included, as a screen put back from a backup leaves it).
  std::function<void(RecordingLedger&, const FakeHostFileSystem&)> history = {};
};

FakeHostFileSystem with_batch_left() {
  FakeHostFileSystem fs = fresh_board();
  fs.directories_made.insert(kBatch);
  fs.move_tree(kBoard + "ACTIVITY.001", kBatch + "\\ACTIVITY.001");
  fs.move_tree(kBoard + "ACTIVITY.002", kBatch + "\\ACTIVITY.002");
  return fs;
}

// Killed after the screen was updated, before the batch was marked done.
FakeHostFileSystem counted_batch() {
  const FakeHostFileSystem start = fresh_board();
  return killed_at(start, call_number(start, "rename " + kBatch + " " + kDone));
}

// Killed once the receipt had its name, before the screen changed.
FakeHostFileSystem receipt_before_the_screen() {
  const FakeHostFileSystem start = fresh_board();
  const int renamed = call_number(start, "rename " + kBatch + "\\RECEIPT.TMP");
  EXPECT_GT(renamed, 0);
  FakeHostFileSystem fs = killed_at(start, renamed + 1);
  EXPECT_EQ(fs.files.count(kReceipt), 1u);
  EXPECT_EQ(figures_on(fs.files[kScreen]->bytes), kOldFigures);
  return fs;
}

// The batch of the receipt that a state holds, as the night wrote it.
std::string receipt_batch(const FakeHostFileSystem& fs) {
  const std::string& bytes = fs.files.at(kReceipt)->bytes;
  const std::size_t at = bytes.find("batch ");
  return bytes.substr(at + 6, bytes.find('\n', at) - at - 6);
}

FakeHostFileSystem mixed_screen_journal_gone() {
  FakeHostFileSystem fs = counted_batch();
  // The old door-entries line back, as a cut after the first of the four writes left it, and
  // the journal gone with the copy of the board.
  const std::string old_screen = screen_with(kOldFigures);
  fs.files[kScreen]->bytes.replace(5 * 80, 80, old_screen.substr(5 * 80, 80));
  fs.files.erase(kJournal);
  return fs;
}

FakeHostFileSystem torn_receipt() {
  FakeHostFileSystem fs = counted_batch();
  std::string& bytes = fs.files[kReceipt]->bytes;
  bytes.resize(bytes.size() / 2);
  return fs;
}

FakeHostFileSystem done_batch() {
  FakeHostFileSystem fs = counted_batch();
  fs.move_tree(kBatch, kDone);
  return fs;
}

FakeHostFileSystem half_deleted_done_batch() {
  FakeHostFileSystem fs = done_batch();
  fs.files.erase(kDone + "\\ACTIVITY.001");
  return fs;
}

// Cut between the screen's writes, its journal left: every call failed from the second write
// of a line of the screen on, the rollback among them.
FakeHostFileSystem journal_and_batch() {
  const FakeHostFileSystem start = fresh_board();
  FakeHostFileSystem probe = start.copy();
  RecordingLedger ledger;
  night(probe, ledger);
  int writes = 0, n = 0;
  for (std::size_t i = 0; i < probe.log.size() && n == 0; ++i)
    if (probe.log[i] == "write 80@400" && ++writes == 1) n = static_cast<int>(i) + 2;
  EXPECT_GT(n, 0);
  FakeHostFileSystem fs = killed_at(start, n);
  EXPECT_EQ(fs.files.count(kJournal), 1u);
  return fs;
}

// A log under both its board name and its name in the batch, one file.
FakeHostFileSystem log_under_two_names() {
  FakeHostFileSystem fs = with_batch_left();
  fs.files[kBatch + "\\ACTIVITY.001"]->identity = "one-file";
  fs.files[kBoard + "ACTIVITY.001"] = fs.files[kBatch + "\\ACTIVITY.001"];
  return fs;
}

FakeHostFileSystem with_link(const std::string& name) {
  FakeHostFileSystem fs = fresh_board();
  fs.files.erase(name);
  fs.links.insert(name);
  return fs;
}

const State kStates[] = {
    {"Nothing", fresh_board},
    {"BatchWithoutReceipt", with_batch_left},
    {"CountedBatch", counted_batch},
    // The history's own states: the counted batch recorded already (a cut after the commit,
    // before the mark), and the rows of a batch that the screen does not show.
    {"CountedBatchRecorded", counted_batch, "", false,
     [](RecordingLedger& l, const FakeHostFileSystem& fs) {
       l.rows[receipt_batch(fs)] = kFirstEntries;
     }},
    {"ReceiptBeforeTheScreen", receipt_before_the_screen},
    {"RecordedButNotOnTheScreen", receipt_before_the_screen, "", false,
     [](RecordingLedger& l, const FakeHostFileSystem& fs) {
       l.rows[receipt_batch(fs)] = kFirstEntries;
     }},
    {"MixedScreenJournalGone", mixed_screen_journal_gone},
    {"TornReceipt", torn_receipt, "RECEIPT.KOR, the receipt of the batch left behind, is damaged"},
    {"DoneBatch", done_batch, "", true},
    {"HalfDeletedDoneBatch", half_deleted_done_batch, "", true},
    {"JournalAndBatch", journal_and_batch},
    {"LogUnderTwoNames", log_under_two_names},
    {"LinkForTheBatch", [] { return with_link(kBatch); }, "KORANTIX.BAT is no directory"},
    {"LinkForTheDoneBatch", [] { return with_link(kDone); }, "KORANTIX.DON is no directory"},
    {"LinkForALog", [] { return with_link(kBoard + "ACTIVITY.002"); }, "no regular file"},
};

// Every entry of every log a state holds counts once, on top of the old figures; the nodes
// then write their second night's entries.
std::array<std::int64_t, 3> expected_figures() {
  std::array<std::int64_t, 3> f = kOldFigures;
  for (std::size_t i = 0; i < 3; ++i) f[i] += kFirstEntries[i] + (i == 0 ? 1 : 0);
  return f;
}

void second_night_entries(FakeHostFileSystem& fs) {
  auto& log = fs.files[kBoard + "ACTIVITY.003"];
  if (!log) log = std::make_shared<rt_test::FakeFile>();
  log->bytes += log_of(1, 0, 0);
}

std::map<std::string, std::string> contents(const FakeHostFileSystem& fs) {
  std::map<std::string, std::string> all;
  for (const auto& [name, file] : fs.files) all[name] = file->bytes;
  for (const std::string& name : fs.directories_made) all[name] = "<dir>";
  for (const std::string& name : fs.links) all[name] = "<link>";
  return all;
}

enum class Fault { none, once, onward };

// `fault` and `n` for the host calls of the night; `history_fails` for the history's: its first
// call, or every call of the night.
void check_row(const State& state, Fault fault, int n, Fault history_fails = Fault::none) {
  SCOPED_TRACE(std::string(state.name) +
               (fault == Fault::none   ? ""
                : fault == Fault::once ? " call " + std::to_string(n)
                                       : " calls from " + std::to_string(n)) +
               (history_fails == Fault::none   ? ""
                : history_fails == Fault::once ? " the history's first call"
                                               : " every call of the history"));
  FakeHostFileSystem fs = state.make();
  RecordingLedger ledger;
  if (state.history) state.history(ledger, fs);
  second_night_entries(fs);
  const std::map<std::string, std::string> before = contents(fs);

  fs.fail_at = fault == Fault::none ? 0 : n;
  fs.fail_onward = fault == Fault::onward;
  ledger.fail_next = history_fails == Fault::none ? 0 : history_fails == Fault::once ? 1 : 1000;
  const NightEnd first = night(fs, ledger);
  ledger.fail_next = 0;
  if (first.status != 0) {
    EXPECT_EQ(first.status, 1);
    // Its last line is the night's own, which says what to do.
    ASSERT_FALSE(first.err.empty());
    EXPECT_EQ(first.err.back(), '\n');
    const std::size_t last = first.err.rfind('\n', first.err.size() - 2);
    EXPECT_EQ(first.err.compare(last == std::string::npos ? 0 : last + 1, 16, "korantix-daily: "),
              0)
        << first.err;
  }
  fs.fail_at = 0;
  fs.fail_onward = false;
  const NightEnd next = night(fs, ledger);

  if (*state.stops_with != '\0') {
    EXPECT_EQ(next.status, 1);
    EXPECT_NE(next.err.find(state.stops_with), std::string::npos) << next.err;
    EXPECT_EQ(contents(fs), before);
    return;
  }
  ASSERT_EQ(next.status, 0) << first.err << next.err;
  EXPECT_EQ(next.err, "");
  const std::array<std::int64_t, 3> on_screen = figures_on(fs.files[kScreen]->bytes);
  EXPECT_EQ(on_screen, expected_figures());
  // Every night on the screen told to the history once, whatever failed.
  std::array<std::int64_t, 3> told{};
  for (std::size_t i = 0; i < 3; ++i)
    told[i] = state.told_before ? (i == 0 ? 1 : 0) : on_screen[i] - kOldFigures[i];
  EXPECT_EQ(ledger.total(), told);
  for (const auto& [name, bytes] : contents(fs))
    EXPECT_TRUE(name == kBoard + "KORANTIX.CFG" || name == kScreen || name == kBoard + "DISPLAY")
        << name << " is left";
}

class Night : public ::testing::TestWithParam<State> {};

TEST_P(Night, EveryFailingCallEndsExactOrWithALine) {
  const State& state = GetParam();
  check_row(state, Fault::none, 0);
  // The history failing the night, at its first call or at every one.
  check_row(state, Fault::none, 0, Fault::once);
  check_row(state, Fault::none, 0, Fault::onward);
  // The calls of the state's clean night bound the rows.
  FakeHostFileSystem probe = state.make();
  second_night_entries(probe);
  RecordingLedger ledger;
  night(probe, ledger);
  const int calls = probe.calls;
  ASSERT_GT(calls, 0);
  for (int n = 1; n <= calls; ++n) {
    check_row(state, Fault::once, n);
    check_row(state, Fault::onward, n);
  }
}

INSTANTIATE_TEST_SUITE_P(States, Night, ::testing::ValuesIn(kStates),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The logs taken aside are made durable by one sync of the board's file system between the
// last rename and the count's first open: the batch's new names and the board's removals
// together, so that no cut between two directory syncs can leave a log under both names.
TEST(NightSyncs, TheLogsTakenAsideAreMadeDurableTogetherBeforeTheCount) {
  FakeHostFileSystem fs = fresh_board();
  RecordingLedger ledger;
  ASSERT_EQ(night(fs, ledger).status, 0);
  std::size_t last_rename = 0;
  for (std::size_t i = 0; i < fs.log.size(); ++i)
    if (fs.log[i].starts_with("rename ") && fs.log[i].find("ACTIVITY.") != std::string::npos)
      last_rename = i;
  ASSERT_NE(last_rename, 0u);
  std::vector<std::string> syncs;
  for (std::size_t i = last_rename + 1; i < fs.log.size(); ++i) {
    if (fs.log[i].starts_with("open ") &&
        fs.log[i].find(kBatch + "\\ACTIVITY.") != std::string::npos)
      break;
    if (fs.log[i].starts_with("sync ")) syncs.push_back(fs.log[i]);
  }
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_TRUE(syncs[0].starts_with("sync fs ")) << syncs[0];
}

// A node that opened its log just before the rename writes into the batch: the log is not
// counted before the node has closed it, so that its entry is counted with it.
TEST(NightWriters, ALogStillWrittenIsCountedOnceItsWriterHasClosedIt) {
  FakeHostFileSystem fs = fresh_board();
  fs.writers[kBatch + "\\ACTIVITY.001"] = {rt::HostWriters::some, 3};
  RecordingLedger ledger;
  g_paused = 0;
  const NightEnd end = night(fs, ledger);
  ASSERT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(g_paused, 3 * 20);
  // Asked four times, the last answer "none", before the count first opens the log.
  int asked = 0;
  for (const std::string& line : fs.log) {
    if (line == "writers " + kBatch + "\\ACTIVITY.001") ++asked;
    if (line.starts_with("open ") && line.find(kBatch + "\\ACTIVITY.") != std::string::npos) break;
  }
  EXPECT_EQ(asked, 4);
  const std::array<std::int64_t, 3> on_screen = figures_on(fs.files[kScreen]->bytes);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(on_screen[i] - kOldFigures[i], kFirstEntries[i]);
}

// A writer that never lets go: the night stops before the count with its line, the batch kept
// uncounted; the next night, the writer gone, counts it as a batch left behind, asking again.
TEST(NightWriters, AWriterThatNeverLetsGoStopsTheNightBeforeTheCount) {
  FakeHostFileSystem fs = fresh_board();
  fs.writers[kBatch + "\\ACTIVITY.002"] = {rt::HostWriters::some, -1};
  RecordingLedger ledger;
  g_paused = 0;
  const NightEnd first = night(fs, ledger);
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.err,
            "korantix-daily: /srv/bbs/KORANTIX.BAT/ACTIVITY.002 is still open for writing after "
            "10 s (a node that does not close its log?); nothing was counted, the next night "
            "counts the batch\n");
  EXPECT_EQ(g_paused, 10000);
  EXPECT_EQ(figures_on(fs.files[kScreen]->bytes), kOldFigures);
  EXPECT_EQ(fs.files.count(kBatch + "\\ACTIVITY.001"), 1u);
  EXPECT_EQ(fs.files.count(kBatch + "\\ACTIVITY.002"), 1u);
  EXPECT_TRUE(ledger.rows.empty());

  fs.writers[kBatch + "\\ACTIVITY.002"] = {rt::HostWriters::some, 1};
  fs.log.clear();
  const NightEnd next = night(fs, ledger);
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_NE(std::find(fs.log.begin(), fs.log.end(), "writers " + kBatch + "\\ACTIVITY.002"),
            fs.log.end());
  const std::array<std::int64_t, 3> on_screen = figures_on(fs.files[kScreen]->bytes);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(on_screen[i] - kOldFigures[i], kFirstEntries[i]);
  EXPECT_EQ(ledger.total(), kFirstEntries);
}

// Where the host cannot tell (no lease to be had), the log is counted as it is.
TEST(NightWriters, AHostThatCannotTellCountsTheLogsAsTheyAre) {
  FakeHostFileSystem fs = fresh_board();
  fs.writers[kBatch + "\\ACTIVITY.001"] = {rt::HostWriters::unknown, -1};
  RecordingLedger ledger;
  g_paused = 0;
  const NightEnd end = night(fs, ledger);
  ASSERT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(g_paused, 0);
  EXPECT_EQ(ledger.total(), kFirstEntries);
}

// The history told once per night on the screen: a night whose history fails stays counted,
// and the next night tells it and finishes.
TEST(NightLedger, AFailedHistoryIsToldAgainByTheNextNight) {
  FakeHostFileSystem fs = fresh_board();
  RecordingLedger ledger;
  ledger.fail_next = 1;
  const std::string first_batch = "night-" + std::to_string(g_nights + 1);
  const NightEnd first = night(fs, ledger);
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.err.find("the history of the nights could not take the batch"), std::string::npos)
      << first.err;
  EXPECT_EQ(fs.directories_made.count(kBatch), 1u);
  // The next night's settle tells the counted batch under its own identity, then the night
  // counts the (empty) logs of its own.
  const NightEnd next = night(fs, ledger);
  ASSERT_EQ(next.status, 0) << next.err;
  ASSERT_EQ(ledger.rows.count(first_batch), 1u);
  EXPECT_EQ(ledger.rows[first_batch], kFirstEntries);
  std::array<std::int64_t, 3> added{};
  const std::array<std::int64_t, 3> on_screen = figures_on(fs.files[kScreen]->bytes);
  for (std::size_t i = 0; i < 3; ++i) added[i] = on_screen[i] - kOldFigures[i];
  EXPECT_EQ(ledger.total(), added);
}

// Tonight's batch holds the logs the night renamed into it and then the receipt: the writers
// are asked of those logs and the batch is deleted by their names, its directory never read.
// Whatever else came into it meanwhile goes with it all the same.
TEST(NightDeletion, TonightsBatchIsDeletedWholeWithoutBeingRead) {
  for (const bool added : {false, true}) {
    SCOPED_TRACE(added ? "a file put into the batch during the night" : "a clean night");
    FakeHostFileSystem fs = fresh_board();
    RecordingLedger ledger;
    if (added) ledger.when_told = [&] { fs.add(kBatch + "\\NOTES.TXT", "put here by hand"); };
    const NightEnd end = night(fs, ledger);
    ASSERT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(ledger.total(), kFirstEntries);
    for (const auto& [name, bytes] : contents(fs))
      EXPECT_TRUE(name == kBoard + "KORANTIX.CFG" || name == kScreen || name == kBoard + "DISPLAY")
          << name << " is left";
    const bool listed = std::find(fs.log.begin(), fs.log.end(), "list " + kDone) != fs.log.end();
    EXPECT_EQ(listed, added);
    EXPECT_EQ(std::find(fs.log.begin(), fs.log.end(), "list " + kBatch), fs.log.end());
  }
}

}  // namespace
